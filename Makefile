# Thin wrapper over CMake. `make run` and `make test` are the README's quick start.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test bench package clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@./$(BUILD_DIR)/tresoria

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Debian package, built in Release without the tests and with Debian's
# hardening flags; it lands in build-release/ as tresoria_<version>_<arch>.deb.
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	@sh scripts/setup.sh dpkg-dev file
	@CXXFLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  LDFLAGS="$$($(HARDENING) LDFLAGS)" \
	  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTRESORIA_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-release -j $(JOBS)
	@cd build-release && cpack

clean:
	rm -rf $(BUILD_DIR) build-release
