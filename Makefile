# The two commands: `make run` and `make test`. `make bench` runs the benchmarks.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: run test bench screens contrast deps build-release build-test clean

deps:
	@bash scripts/setup-deps

build-release: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUILLO_TESTS=OFF -DQUILLO_BENCH=OFF >/dev/null
	cmake --build build/release -j $(JOBS)

run: build-release
	@bash scripts/run build/release

build-test: deps
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_SANITIZE=ON -DQUILLO_BENCH=OFF >/dev/null
	cmake --build build/test -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_FUZZ=ON -DQUILLO_TESTS=OFF -DQUILLO_BENCH=OFF >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

test: build-test
	@bash scripts/test

bench: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUILLO_TESTS=ON -DQUILLO_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	@bash scripts/bench build/bench

# A PNG of every screen at phone, desktop and landscape sizes, into var/screens/.
screens: build-release
	@bash scripts/screens.sh build/release

# The screens in both themes with their scene dumps, and every text's contrast measured on
# them (the high-contrast theme must meet WCAG AA everywhere).
contrast: build-release
	@QUILLO_SCREENS_THEME=standard bash scripts/screens.sh build/release
	@QUILLO_SCREENS_THEME=high-contrast bash scripts/screens.sh build/release
	@python3 scripts/contrast.py var/screens/standard
	@python3 scripts/contrast.py var/screens/high-contrast --strict

clean:
	rm -rf build
