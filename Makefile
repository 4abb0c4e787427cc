# Set-up and the everyday commands. Everything builds under build/ (the program is
# build/dezidero); the sanitizer build of the same tests lives in build-asan/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DDEZ_WERROR=ON

.PHONY: all build test test-plain test-asan demo bench clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZ_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

demo: build
	bash examples/demo.sh

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDEZ_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/bench/dez_bench

clean:
	rm -rf build build-asan build-bench
