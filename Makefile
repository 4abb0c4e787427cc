# Set-up and the everyday commands. Everything builds under build/ (the program is
# build/dezidero); the sanitizer build of the same tests lives in build-asan/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DDEZ_WERROR=ON

.PHONY: all build test test-plain test-asan demo bench bench-batch fuzz fuzz-import fuzz-setup fuzz-short clean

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
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

# The program alone, then the demo: the tests are built by `make test`.
demo:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target dezidero
	bash examples/demo.sh

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDEZ_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-bench -j $(JOBS)
	build-bench/bench/dez_bench

# Throughput of batches with 1, 2, 4, ... jobs against one run alone, up to BENCH_MAX_JOBS.
BENCH_MAX_JOBS ?= $(JOBS)
bench-batch: build
	bash bench/batch_scaling.sh build/dezidero . $(BENCH_MAX_JOBS)

# Fuzzing with libFuzzer under ASan and UBSan; FUZZ_SECONDS bounds the run (default 10 minutes).
FUZZ_SECONDS ?= 600
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZ_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target dez_fuzz
	rm -rf build-fuzz/seeds && bash tests/fuzz/make_corpus.sh build-fuzz/seeds
	mkdir -p build-fuzz/corpus build-fuzz/crashes
	cd build-fuzz && ./tests/fuzz/dez_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
		-dict=../tests/fuzz/dezidero.dict -artifact_prefix=crashes/ -print_final_stats=1 corpus seeds

# The import readers, seeded with the reflection lists of tests/data.
fuzz-import:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZ_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target dez_fuzz_import
	rm -rf build-fuzz/import-seeds && mkdir -p build-fuzz/import-seeds build-fuzz/import-corpus build-fuzz/crashes
	cp tests/data/reflection-lists/* build-fuzz/import-seeds/
	cd build-fuzz && ./tests/fuzz/dez_fuzz_import -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
		-max_len=20000 -artifact_prefix=crashes/ -print_final_stats=1 import-corpus import-seeds

# The molecule reading of `dezidero setup`, seeded with tests/setup and the examples' CIFs; the
# leaks of Open Babel itself are those of tests/lsan.supp.
fuzz-setup:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZ_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target dez_fuzz_setup
	rm -rf build-fuzz/setup-seeds && bash tests/fuzz/make_setup_seeds.sh build-fuzz/setup-seeds
	mkdir -p build-fuzz/setup-corpus build-fuzz/crashes
	cd build-fuzz && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ./tests/fuzz/dez_fuzz_setup -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
		-max_len=20000 -artifact_prefix=crashes/ -print_final_stats=1 setup-corpus setup-seeds

# The short bounded fuzz that CI runs after the tests.
fuzz-short:
	$(MAKE) fuzz FUZZ_SECONDS=60
	$(MAKE) fuzz-setup FUZZ_SECONDS=30

clean:
	rm -rf build build-asan build-bench build-fuzz
