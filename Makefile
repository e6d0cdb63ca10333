# The two commands of the README: `make run` and `make test`.
BUILD       ?= build
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps configure build test tsan run bench fuzz clean format

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGH_SANITIZE=ON -DGH_WERROR=ON $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

# The socket, UDP, HTTP connection, timer and pool tests under ThreadSanitizer (build-tsan).
TSAN_FILTER ?= CompletionSocket*:Socket*:UdpSocket*:HttpConnection*:Registry*:QueueTimer*:TimerQueue*:SizePool*:PoolRegistry*:PoolSeries*:PeerConnection*:PeerMessageQueue*:PeerManager*:Tables*:Choker*:Picker*:PiecePicker*:PieceBlame*
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGH_TSAN=ON -DGH_BENCH=OFF
	@cmake --build build-tsan -j $(JOBS) --target engine_tests platform_tests
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/platform_tests --gtest_filter='$(TSAN_FILTER)'
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/engine_tests --gtest_filter='$(TSAN_FILTER)'

run: build
	@scripts/run.sh $(BUILD)

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_TESTS=OFF
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGH_FUZZ=ON -DGH_TESTS=OFF -DGH_BENCH=OFF
	@cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz/fuzz_*; do [ -x "$$f" ] || continue; \
		name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
		echo "== $$name ($(FUZZ_SECONDS) s)"; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$name fuzz/corpus/$${name#fuzz_} 2>&1 | tail -n 3 || exit 1; \
	done; true

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-tsan
