# Front door of the build. The real work is done by CMake in build/.
NPROC := $(shell nproc 2>/dev/null || echo 2)
# Parallel jobs of the inner builds and test runs: JOBS when given, else the
# -jN this make was started with (read when a recipe runs), else every core.
PARALLEL = $(if $(filter command line environment,$(origin JOBS)),$(JOBS),$(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(NPROC)))
CMAKE ?= cmake

.PHONY: all vantrel run test test-unit test-process test-m32 test-slow bench clean

all: vantrel

build/release/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF

vantrel: build/release/Makefile
	$(CMAKE) --build build/release -j $(PARALLEL) --target vantrel
	cp build/release/vantrel ./vantrel

# The engine ends with status 1 after "quit": that is a normal end here.
run: vantrel
	./vantrel || [ $$? -eq 1 ]

build/debug/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug

build/m32/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/m32 -DCMAKE_BUILD_TYPE=Debug -DVANTREL_M32=ON

# Unit tests in the checked build (assertions and board invariants on).
test-unit: build/debug/Makefile
	$(CMAKE) --build build/debug -j $(PARALLEL)
	cd build/debug && ctest --output-on-failure -j $(PARALLEL) -L unit

# The same unit tests built for 32-bit processors.
test-m32: build/m32/Makefile
	$(CMAKE) --build build/m32 -j $(PARALLEL)
	cd build/m32 && ctest --output-on-failure -j $(PARALLEL) -L unit

# Process tests drive the optimised ./vantrel as a front end or a shell user would.
test-process: vantrel
	python3 -m unittest discover -s tests/process -p 'test_*.py' -v

test: test-unit test-m32 test-process

# Deep perft entries and other long checks.
test-slow: build/debug/Makefile
	$(CMAKE) --build build/debug -j $(PARALLEL)
	cd build/debug && ctest --output-on-failure -L slow

# Speed figures: perft from the start position, the search benchmark, the
# overshoot of timed searches, the book builder and book probes, and the
# parallel speed-up. (The perft job ends with status 1 by design.)
bench: vantrel
	-./vantrel -perft 6
	./vantrel -benchmark 64 1 depth 10
	python3 tests/bench/movetime_overshoot.py ./vantrel 1000
	$(CMAKE) --build build/release -j $(JOBS) --target book_probe_bench
	python3 tests/bench/book_speed.py ./vantrel build/release/book_probe_bench 5
	python3 tests/bench/parallel_speedup.py ./vantrel --depth 12 --repeat 3 --threads 1 2 4 8

clean:
	rm -rf build vantrel
