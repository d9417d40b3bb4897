# Top-level entry points: `make demo`, `make test`.
BUILD         ?= build
WINDOWS_BUILD ?= build-windows
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test demo windows bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKIVRA_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD)
	cmake --build $(BUILD) -j $(JOBS)

windows: deps
	@if [ -x scripts/build-windows.sh ]; then scripts/build-windows.sh $(WINDOWS_BUILD); fi

test: windows build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@if [ -x tools/run_demo.sh ]; then tools/run_demo.sh $(BUILD); else echo "demo not available yet"; exit 1; fi

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
