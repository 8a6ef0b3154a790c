# The two commands a user needs: `make run` and `make test`.
BUILD         ?= build
TEST_BUILD    ?= build-test
PACKAGE_BUILD ?= build-package
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)
ARGS          ?=
# More CMake options for the test tree (CI passes -DSCRIBOMATA_WERROR=ON).
TEST_CMAKE_OPTIONS ?=

.PHONY: all build run test bench fuzz lint package package-test format clean
.PHONY: deps deps-build deps-test deps-bench deps-fuzz deps-lint deps-package

all: build

# Each target installs only the sets of Debian packages it needs; `make deps` installs them all.
deps:
	@scripts/install-deps
deps-build:
	@scripts/install-deps build
deps-test:
	@scripts/install-deps build test fuzz package
deps-bench:
	@scripts/install-deps build bench
deps-fuzz:
	@scripts/install-deps build fuzz
deps-lint:
	@scripts/install-deps build lint
deps-package:
	@scripts/install-deps build package

# The program alone: building it needs no test or benchmark library.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIBOMATA_TESTS=OFF -DSCRIBOMATA_BENCH=OFF

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target scribomata scribomata-clip clips man_page package_documents

run: build
	$(BUILD)/scribomata $(ARGS)

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIBOMATA_SANITIZE=ON -DSCRIBOMATA_BENCH=OFF \
	  $(TEST_CMAKE_OPTIONS)

test: deps-test $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The Release tree with its benchmarks switched on, whatever `make build` configured.
bench: deps-bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIBOMATA_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	scripts/run-benchmarks $(BUILD)

FUZZ_SECONDS ?= 300
fuzz: deps-fuzz
	scripts/run-fuzzers $(FUZZ_SECONDS) $(BUILD)/fuzz

# The .deb, built in a Release tree of its own and checked by lintian, copied here.
package: deps-package
	scripts/build-package $(PACKAGE_BUILD)
	cp $(PACKAGE_BUILD)/scribomata_*.deb .

# The package installed into a fresh Debian 12 chroot and tried there (as root).
package-test: deps-package
	tests/package/package_test.sh $(PACKAGE_BUILD)

# The gate CI runs before the tests: the format, clang-tidy (warnings are errors) over the
# program, its tools, benchmarks and fuzz targets, and the layer rule.
LINT_BUILD ?= build-lint
lint: deps-lint
	scripts/lint $(LINT_BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PACKAGE_BUILD) $(LINT_BUILD) scribomata_*.deb
