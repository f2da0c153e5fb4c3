# Thin wrapper over CMake. `make run` and `make test` are the README's quick start.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test format stress test-sanitize test-windows bench-windows package-windows screenshots-windows fuzz bench sync-proof package clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a display there is nothing to show the program on: the program's
# own one line, and nothing installed or built. Question mode (-q) runs no
# recipe and ends make with status 1, without make's own error lines.
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifeq ($(DISPLAY)$(WAYLAND_DISPLAY)$(QT_QPA_PLATFORM),)
$(shell echo "tresoria: no display found (set DISPLAY or WAYLAND_DISPLAY)" >&2)
MAKEFLAGS += -q
endif
endif

# Only the program, quietly: its build log is shown when the build fails.
run: configure
	@echo "tresoria: building the program in $(BUILD_DIR)/ (the first build takes a few minutes)"
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tresoria >$(BUILD_DIR)/run-build.log 2>&1 || \
	  { cat $(BUILD_DIR)/run-build.log; echo "tresoria: the build failed (log: $(BUILD_DIR)/run-build.log)"; exit 1; }
	@./$(BUILD_DIR)/tresoria

# A line at every tenth of the tests, then each failure with its output,
# every skipped test and its reason, and the counts; the whole of ctest's
# output goes to test.log in the build folder.
CTEST = QT_QPA_PLATFORM=offscreen sh $(CURDIR)/scripts/run-tests.sh -j $(JOBS) $(CTEST_FLAGS)
# The build in one line, its log shown only when it fails.
test: configure
	@echo "tests: building in $(BUILD_DIR)/ (log: $(BUILD_DIR)/build.log)"
	@cmake --build $(BUILD_DIR) -j $(JOBS) >$(BUILD_DIR)/build.log 2>&1 || \
	  { cat $(BUILD_DIR)/build.log; echo "tests: the build failed (log: $(BUILD_DIR)/build.log)"; exit 1; }
	@cd $(BUILD_DIR) && $(CTEST)

# Every C++ file through clang-format (`make test` fails on one that is not).
format: setup
	@sh scripts/format.sh

# Three windows on one store, one of them killed at random 300 times; prints
# what is left behind (every figure must be 0). Too slow for `make test`.
stress: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target store_tool
	@sh scripts/stress.sh $(BUILD_DIR) $(or $(KILLS),300)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)" >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST)

# The store, the Win32 program and their tests (the installer's among them),
# cross-built with mingw-w64 and run under Wine in a
# Wine prefix of the build's own (build-windows/wine-prefix); with a Linux
# build in $(BUILD_DIR), verifiers are also checked across the two builds.
WIN_BUILD_DIR = build-windows
# Under load Wine now and then fails to start a test program at all (it ends
# at once with no output); such a test runs a second time, and the log shows
# both runs.
test-windows: CTEST_FLAGS = --repeat until-pass:2
test-windows:
	@sh scripts/setup-windows.sh
	@cmake -S . -B $(WIN_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTRESORIA_LINUX_BUILD=$(CURDIR)/$(BUILD_DIR) >/dev/null
	@cmake --build $(WIN_BUILD_DIR) -j $(JOBS)
	@# The Linux build's store tool checks the Windows build's verifiers.
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake --build $(BUILD_DIR) -j $(JOBS) --target store_tool; fi
	@sh scripts/wine-session.sh $(WIN_BUILD_DIR) sh -c '$(CTEST)'

# The Windows build's start-up and vault-check figures under Wine, each
# against its reference in the same run; printed, not asserted.
bench-windows:
	@sh scripts/setup-windows.sh
	@cmake -S . -B $(WIN_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTRESORIA_LINUX_BUILD=$(CURDIR)/$(BUILD_DIR) >/dev/null
	@cmake --build $(WIN_BUILD_DIR) -j $(JOBS) --target win32_bench
	@bash bench/windows_bench.sh $(WIN_BUILD_DIR) $${BENCH_RUNS:-5}

# The Windows installer, build-windows-package/tresoria-setup-1.0.exe, made
# with NSIS from a release build in a folder of its own, so that this target
# and test-windows never reconfigure each other's build type.
WIN_PACKAGE_DIR = build-windows-package
package-windows:
	@sh scripts/setup-windows.sh
	@cmake -S . -B $(WIN_PACKAGE_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WIN_PACKAGE_DIR) -j $(JOBS) --target installer
	@ls $(WIN_PACKAGE_DIR)/tresoria-setup-*.exe

# The four Windows screens under Wine on Xvfb, into docs/screen-*-windows.png.
screenshots-windows:
	@sh scripts/setup-windows.sh
	@cmake -S . -B $(WIN_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(WIN_BUILD_DIR) -j $(JOBS) --target tresoria_wine read_control
	@sh scripts/wine-session.sh $(WIN_BUILD_DIR) sh $(CURDIR)/scripts/screenshots-windows.sh

# Coverage-guided fuzzing of the line reader and the index rewrite with
# libFuzzer; new inputs join the committed corpus, crashes go to fuzz/crashes.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined
fuzz:
	@sh scripts/setup.sh fuzz
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTRESORIA_FUZZ=ON -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target line_reader_fuzz line_rewriter_fuzz index_fuzz
	@for t in line_reader line_rewriter index; do \
	  ./build-fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=fuzz/crashes/$$t/ fuzz/corpus/$$t 2>&1 | \
	    grep -E 'stat::number_of_executed_units|ERROR|Done' | sed "s/^/$$t: /" || exit 1; \
	done

# Benchmarks in a release build; each figure against its reference, same run.
# Takes each of the store's syncs out in turn: a power-cut sweep must fail.
sync-proof: setup
	@sh scripts/sync-proof.sh

bench:
	@sh scripts/setup.sh bench
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-release -j $(JOBS)
	@bash bench/run.sh

# The Debian package, built in Release without the tests and with Debian's
# hardening flags; it lands in build-package/ as tresoria_<version>_<arch>.deb.
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	@sh scripts/setup.sh dpkg-dev file
	@CXXFLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  LDFLAGS="$$($(HARDENING) LDFLAGS)" \
	  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTRESORIA_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-package -j $(JOBS)
	@cd build-package && cpack

# Every build folder the targets above make, the two Windows ones among them.
clean:
	rm -rf $(BUILD_DIR) build build-sanitize build-fuzz build-release build-package build-windows \
	  build-windows-package
