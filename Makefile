# Top-level entry points: `make deps` once, then `make demo`, `make test`.
# Each build tree is a CMake preset (CMakePresets.json); these targets call
# them, and `cmake --preset X` / `cmake --build --preset X` do the same by hand.
BUILD          := build
WINDOWS_BUILD  := build-windows
ASAN_BUILD     := build-asan
TSAN_BUILD     := build-tsan
FUZZ_BUILD     := build-fuzz
FUZZ_SECONDS   ?= 60
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test unit-test sanitize tsan fuzz-build fuzz-smoke fuzz demo demo-targets python windows fmu bench bench-sweep clean

all: build

# The Debian packages the build and the tests need (scripts/debian-packages.txt).
deps:
	@scripts/install-deps.sh

# The release tree's FMUs carry the Windows binaries: the Windows tree comes first.
build: windows
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

windows:
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# FMI 2.0 and 3.0 co-simulation FMUs with Linux and Windows binaries:
# $(BUILD)/fmu/fmi2/KIVRA_Battery.fmu and $(BUILD)/fmu/fmi3/KIVRA_Battery.fmu.
# With PARAMS=my-cell.json NAME=MyCell also $(BUILD)/fmu/MyCell/fmiN/MyCell.fmu,
# whose default cell is that parameter set (in its resources/); without them
# an FMU of an earlier NAME is no longer built.
FMU_CELL := -DKIVRA_FMU_NAME=$(NAME) -DKIVRA_FMU_PARAMS=$(if $(PARAMS),$(abspath $(PARAMS)))
fmu:
	cmake --preset windows $(FMU_CELL)
	cmake --build --preset windows -j $(JOBS)
	cmake --preset release $(FMU_CELL)
	cmake --build --preset release -j $(JOBS)
	@ls -l $(BUILD)/fmu/fmi2/KIVRA_Battery.fmu $(BUILD)/fmu/fmi3/KIVRA_Battery.fmu \
	  $(if $(NAME),$(BUILD)/fmu/$(NAME)/fmi2/$(NAME).fmu $(BUILD)/fmu/$(NAME)/fmi3/$(NAME).fmu)

# The whole suite: unit and end-to-end tests (with the Windows build under
# Wine), the same suite under AddressSanitizer/UBSan, and a time-bounded run
# of every fuzz target. Each stage's output is also kept in $(TEST_LOGS),
# from which the last line counts the tests of every stage.
TEST_LOGS := $(CURDIR)/$(BUILD)/test-logs
LOGGED    := $(CURDIR)/scripts/logged.sh
test: unit-test sanitize tsan fuzz-smoke
	@/usr/bin/python3 scripts/test-summary.py $(TEST_LOGS) $(FUZZ_SECONDS)

unit-test: build
	$(LOGGED) $(TEST_LOGS)/unit.log ctest --preset release -j $(JOBS)

sanitize:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	$(LOGGED) $(TEST_LOGS)/sanitizer.log ctest --preset asan -j $(JOBS)

# The tests that run the library on several threads at once, built with
# ThreadSanitizer: any data race fails them.
TSAN_TESTS = api_tests:ApiThreads.* interface_tests:OverlappingCalls.* \
  logging_tests:MessageSink.*:AllocationSeam.* \
  support_tests:AtomicFile.ConcurrentWritersLeaveOneCompleteFile
tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	@set -e; mkdir -p $(TEST_LOGS); : > $(TEST_LOGS)/thread.log; for t in $(TSAN_TESTS); do \
	  exe=$${t%%:*}; filter=$${t#*:}; \
	  path=$$(find $(TSAN_BUILD)/tests -type f -name $$exe | head -n 1); \
	  echo "tsan: $$exe --gtest_filter=$$filter"; \
	  (cd $$(mktemp -d) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
	    $(LOGGED) -a $(TEST_LOGS)/thread.log $(CURDIR)/$$path --gtest_filter=$$filter); \
	done

fuzz-build:
	cmake --preset fuzz -DKIVRA_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)

fuzz-smoke: fuzz-build
	$(LOGGED) $(TEST_LOGS)/fuzz.log ctest --preset fuzz -j $(JOBS)

# Long fuzzing runs (seconds per target): make fuzz LONG_FUZZ_SECONDS=3600
LONG_FUZZ_SECONDS ?= 900
fuzz:
	$(MAKE) fuzz-smoke FUZZ_SECONDS=$(LONG_FUZZ_SECONDS)

# Only what the demo runs: the host and the module it loads (no tests, no
# FMUs, so no Windows tree either).
DEMO_TARGETS := kivra-host KIVRA_Battery
demo:
	cmake --preset release
	cmake --build --preset release --target $(DEMO_TARGETS) -j $(JOBS)
	tools/run_demo.sh $(BUILD)

demo-targets:
	@echo $(DEMO_TARGETS)

# The Python package in a virtual environment that also sees Debian's numpy,
# pandas, dask and h5py: pip builds nothing but the compiled module, in the
# release tree (or in KIVRA_CMAKE_BUILD_DIR when set), and fetches nothing.
VENV ?= .venv
python:
	@if [ -z "$$KIVRA_CMAKE_BUILD_DIR" ]; then cmake --preset release; fi
	/usr/bin/python3 -m venv --system-site-packages $(VENV)
	KIVRA_CMAKE_BUILD_DIR="$${KIVRA_CMAKE_BUILD_DIR:-$(CURDIR)/$(BUILD)}" \
	  $(VENV)/bin/python -m pip install --no-build-isolation --no-index \
	  --disable-pip-version-check ./python
	@echo "kivra is installed in $(VENV). Activate it with:  . $(VENV)/bin/activate"
	@echo "or run $(VENV)/bin/python and $(VENV)/bin/kivra-sweep directly."

# Benchmarks: ns per call (median, stddev over BENCH_REPETITIONS), the whole
# default run through kivra-host, instructions per step under callgrind.
# Results in $(BUILD)/bench/results.json and $(BUILD)/bench/instructions.txt.
BENCH_REPETITIONS ?= 10
bench: windows
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run-bench.sh $(BUILD) $(BENCH_REPETITIONS)

# Sweep efficiency on a LocalCluster (several minutes): SWEEP_RUNS runs of the
# default profile serially and on KIVRA_SWEEP_WORKERS workers (default: cores).
SWEEP_RUNS ?= 256
bench-sweep: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python /usr/bin/python3 bench/python/bench_sweep.py $(SWEEP_RUNS) \
	  | tee $(BUILD)/bench-sweep.txt

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
