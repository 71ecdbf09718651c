# ORVA Meralt. `make run` and `make test` do all set-up on a fresh Debian 12.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# WERROR=ON makes every compiler warning an error (continuous integration).
WERROR ?= OFF

.PHONY: all deps configure build run test unit e2e sanitize bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@scripts/run-app $(BUILD)/app/orva-meralt

test: build
	@scripts/run-tests $(BUILD)

unit: build
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

e2e: build
	@ORVA_APP_BIN=$(abspath $(BUILD))/app/orva-meralt-test node --test --test-concurrency=2 tests/e2e/

# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer in
# their own folder; any finding fails.
SANITIZE_BUILD ?= build-asan
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_SANITIZE=ON \
	  -DORVA_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target unit_tests
	@scripts/run-sanitized $(SANITIZE_BUILD)

bench: build
	@scripts/run-bench $(BUILD)

# Fuzzes the settings reader for FUZZ_SECONDS (clang's libFuzzer, its own build).
FUZZ_SECONDS ?= 600
fuzz: deps
	@command -v clang++ >/dev/null && dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || \
	  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
	@scripts/fuzz-settings $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) test-output
