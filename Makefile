# The two commands: `make run` and `make test`. `make bench` runs the benchmarks.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: run test bench screens contrast deps build-release build-test deb clean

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

# The Debian packages quillo-web, quillo-conference and quillo into build/deb/, built with
# Debian's hardening flags, then checked with lintian (the tags that stay are explained in
# deploy/debian/*lintian-overrides.in).
deb: deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B build/deb $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUILLO_TESTS=OFF -DQUILLO_BENCH=OFF -DQUILLO_WERROR=OFF >/dev/null
	cmake --build build/deb -j $(JOBS)
	cd build/deb && cpack -B packages
	lintian --fail-on error,warning build/deb/packages/*.deb

clean:
	rm -rf build
