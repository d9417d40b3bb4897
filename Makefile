# Top-level entry points: `make demo`, `make test`.
BUILD          ?= build
WINDOWS_BUILD  ?= build-windows
ASAN_BUILD     ?= build-asan
TSAN_BUILD     ?= build-tsan
FUZZ_BUILD     ?= build-fuzz
FUZZ_SECONDS   ?= 60
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test unit-test sanitize tsan fuzz-build fuzz-smoke fuzz demo windows fmu bench bench-sweep clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKIVRA_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD)
	cmake --build $(BUILD) -j $(JOBS)

windows: deps
	@if [ -x scripts/build-windows.sh ]; then scripts/build-windows.sh $(WINDOWS_BUILD); fi

# FMI 2.0 and 3.0 co-simulation FMUs with Linux and Windows binaries:
# $(BUILD)/fmu/fmi2/KIVRA_Battery.fmu and $(BUILD)/fmu/fmi3/KIVRA_Battery.fmu.
fmu: windows build
	cmake --build $(BUILD) -j $(JOBS) --target kivra_fmu2_package kivra_fmu3_package
	@ls -l $(BUILD)/fmu/fmi2/KIVRA_Battery.fmu $(BUILD)/fmu/fmi3/KIVRA_Battery.fmu

# The whole suite: unit and end-to-end tests (with the Windows build under
# Wine), the same suite under AddressSanitizer/UBSan, and a time-bounded run
# of every fuzz target.
test: unit-test sanitize tsan fuzz-smoke

unit-test: windows build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE no-sanitize

# The tests that run the library on several threads at once, built with
# ThreadSanitizer: any data race fails them.
TSAN_TESTS = api_tests:ApiThreads.* interface_tests:OverlappingCalls.* \
  logging_tests:MessageSink.*:AllocationSeam.*
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target api_tests interface_tests logging_tests
	@set -e; for t in $(TSAN_TESTS); do \
	  exe=$${t%%:*}; filter=$${t#*:}; \
	  path=$$(find $(TSAN_BUILD)/tests -type f -name $$exe | head -n 1); \
	  echo "tsan: $$exe --gtest_filter=$$filter"; \
	  (cd $$(mktemp -d) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" $(CURDIR)/$$path --gtest_filter=$$filter); \
	done

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKIVRA_FUZZ=ON -DKIVRA_BUILD_TESTS=OFF -DKIVRA_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz-build
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Long fuzzing runs (seconds per target): make fuzz LONG_FUZZ_SECONDS=3600
LONG_FUZZ_SECONDS ?= 900
fuzz:
	$(MAKE) fuzz-smoke FUZZ_SECONDS=$(LONG_FUZZ_SECONDS)

demo: build
	@if [ -x tools/run_demo.sh ]; then tools/run_demo.sh $(BUILD); else echo "demo not available yet"; exit 1; fi

# Benchmarks: ns per call (median, stddev over BENCH_REPETITIONS), the whole
# default run through kivra-host, instructions per step under callgrind.
# Results in $(BUILD)/bench/results.json and $(BUILD)/bench/instructions.txt.
BENCH_REPETITIONS ?= 10
bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKIVRA_BUILD_BENCH=ON \
	  -DKIVRA_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run-bench.sh $(BUILD) $(BENCH_REPETITIONS)

# Sweep efficiency on a LocalCluster (several minutes): SWEEP_RUNS runs of the
# default profile serially and on KIVRA_SWEEP_WORKERS workers (default: cores).
SWEEP_RUNS ?= 256
bench-sweep: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python /usr/bin/python3 bench/python/bench_sweep.py $(SWEEP_RUNS) \
	  | tee $(BUILD)/bench-sweep.txt

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
