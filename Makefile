# AgentMorvane: `make demo` scans a part on the simulated CMM, `make test` runs
# the whole suite (plain, then under AddressSanitizer and UBSan).
SHELL := /bin/bash
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache, when installed, makes rebuilds of other trees and the sanitizer build cheap;
# paths relative to the tree let a fresh clone anywhere reuse what another compiled.
LAUNCHER   := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps build test check test-asan demo bench fuzz package clean screenshots

all: build

deps:
	@tools/ensure-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Daily work: the plain build's suite only.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON $(LAUNCHER) $(CMAKE_FLAGS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test: check test-asan

# Scans the built-in wave on the simulated CMM; every output lands in out/demo/.
# Builds only what the scan runs: morvane-sim, the agent and the language libraries.
demo: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target morvane-sim morvane-agent morvane_languages
	@$(BUILD)/bin/morvane-sim scan --out out/demo

# The Debian package of the plain build, morvane_<version>_<arch>.deb, copied
# here: install it with `sudo apt install ./morvane_*.deb`.
package: build
	rm -f $(BUILD)/package/morvane_*.deb
	cpack -G DEB --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package
	cp $(BUILD)/package/morvane_*.deb .

# Pictures of the operator windows and of the host's live view in out/screenshots/, one set per language
# identifier listed (-1 and others welcome); a language without its library is skipped.
SCREENSHOT_LANGUAGES ?= 1033 1031 1036 1041 -1
screenshots: build
	@for l in $(SCREENSHOT_LANGUAGES); do \
	  QT_QPA_PLATFORM=offscreen $(BUILD)/bin/morvane-screenshots --out out/screenshots --language $$l || exit 1; \
	done

# Fuzzes every reader of outside input for FUZZ_SECONDS each (needs clang-14
# and libclang-rt-14-dev; not part of the normal build).
FUZZ_SECONDS ?= 60
fuzz: build
	tools/fuzz.sh $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
