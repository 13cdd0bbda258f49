# Top-level entry points. `make test` and `make run` do all the set-up on a
# fresh Debian machine: scripts/setup installs whatever is missing first.

JOBS ?= $(shell nproc)
# Release with assertions (no NDEBUG); the sanitizer build trades some
# optimisation for compile time. clang compiles the sanitizer build, which
# also carries libFuzzer's coverage, so that its engine serves both its tests
# and the fuzz targets (scripts/setup installs clang).
# The unit tests run in the sanitizer build; the normal build keeps those that
# need a build without sanitizers, and the end-to-end tests.
CMAKE_RELEASE = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2" -DOSTREL_RELEASE_UNIT_TESTS=OFF
CMAKE_ASAN = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_COMPILER=clang++
BUILD_DIR ?= build
ASAN_DIR ?= build-asan

.PHONY: setup build build-asan test test-release test-asan bench run package format clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_RELEASE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ASAN) \
	  -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)

test-release: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) || \
	  { bash $(CURDIR)/scripts/failed_tests_tail.sh .; exit 1; }

test-asan: build-asan
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) || \
	  { bash $(CURDIR)/scripts/failed_tests_tail.sh .; exit 1; }

test: test-release test-asan

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== bench/request_latency.sh"; bash bench/request_latency.sh $(BUILD_DIR)
	@echo "== bench/frontend_bench.mjs"; node bench/frontend_bench.mjs $(BUILD_DIR)

run: build
	@if [ -x $(BUILD_DIR)/server/ostrel ]; then \
	  OSTREL_MODELS=$${OSTREL_MODELS:-$(CURDIR)/models} OSTREL_WEB=$${OSTREL_WEB:-$(CURDIR)/web/app} \
	  OSTREL_SHIM=$${OSTREL_SHIM:-$(CURDIR)/web} \
	  OSTREL_ONNXRUNTIME=$${OSTREL_ONNXRUNTIME:-$(CURDIR)/engine/onnxruntime/linux-x64/lib/libonnxruntime.so.1} \
	  exec $(BUILD_DIR)/server/ostrel; \
	else echo "The server is not built yet."; exit 1; fi

# The desktop edition's Debian package, in $(BUILD_DIR)/package.
package: build
	@bash scripts/make_package $(BUILD_DIR) $(BUILD_DIR)/package

# Formats every C++ file with the pinned clang-format (the cpp_format test
# fails on any file this would change).
format: setup
	@bash scripts/format.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
