// Entry of the background updater service.
#include "updater/service/updater_app.h"

int main(int, char**) {
    updater::UpdaterMain();
}
