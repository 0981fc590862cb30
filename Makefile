# Each target does its own set-up: missing Debian packages, configure, build.
PRESET ?= default
BUILD_DIR := $(if $(filter sanitize,$(PRESET)),build-sanitize,build)
# Seconds each fuzzing harness runs: in `make fuzz`, and within `make test`.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 3

.PHONY: deps test-deps configure build run test package bench bench-vm fuzz fuzz-build clean

# What building and running needs; test-deps adds the tools of the tests and the other checks.
deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --tests

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

# Only what running needs: the program, its desktop module and the bundle's resources.
run: configure
	cmake --build --preset $(PRESET) --target Orrendel OrrendelDesktop OrrendelResources
	$(BUILD_DIR)/Orrendel.app/Contents/MacOS/Orrendel

test: test-deps build
	ctest --preset $(PRESET)
	$(if $(filter default,$(PRESET)),$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_TEST_SECONDS))

fuzz-build: test-deps
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	fuzz/run $(FUZZ_SECONDS)

# The Debian package in build-package/, from an optimised build of its own (the program and
# what it installs, not the tests), checked with lintian: no error and no warning.
package: test-deps
	cmake --preset package
	cmake --build --preset package --target Orrendel OrrendelDesktop OrrendelDocumentation
	cd build-package && cpack
	lintian --fail-on error,warning build-package/orrendel_*.deb

# The benchmarks, on an optimised build of their own; fails when a figure misses its bound.
bench: test-deps
	cmake --preset release
	cmake --build --preset release --target orrendel_bench
	build-release/orrendel_bench

# The figures on real kernel devices, in the qemu guest of the VM tests, from the optimised
# build; says "skipped" and why where the guest cannot boot.
BENCH_VM_RESULTS := $(CURDIR)/build-release/vm/bench-results
bench-vm: test-deps
	cmake --preset release
	cmake --build --preset release --target orrendel_bench_vm
	ORRENDEL_VM_RUN=guest-bench tests/vm/run-vm $(CURDIR) $(CURDIR)/build-release $(BENCH_VM_RESULTS)
	@if [ -e $(BENCH_VM_RESULTS)/unavailable ]; then \
	  echo "bench-vm skipped: $$(cat $(BENCH_VM_RESULTS)/unavailable)"; \
	else \
	  cat $(BENCH_VM_RESULTS)/bench.out; exit $$(cat $(BENCH_VM_RESULTS)/bench.rc); \
	fi

clean:
	rm -rf build build-sanitize build-release build-fuzz build-package
