# Front door of the build. The real work is done by CMake in build/.
NPROC := $(shell nproc 2>/dev/null || echo 2)
# Parallel jobs of the inner builds and test runs: JOBS when given, else the
# -jN this make was started with (read when a recipe runs), else every core.
PARALLEL = $(if $(filter command line environment,$(origin JOBS)),$(JOBS),$(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(NPROC)))
CMAKE ?= cmake

.PHONY: all vantrel run test test-unit test-process test-m32 test-asan fuzz test-slow bench clean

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

build/asan/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON

# Unit and process tests of the AddressSanitizer + UndefinedBehaviorSanitizer
# build. Allocations that cannot be had return null as in the normal build, a
# finding ends the program with status 99 (1 is the engine's own end after
# quit), and the process tests' findings go to report files that fail the run.
SANITIZER_FLAGS = allocator_may_return_null=1:exitcode=99:print_stacktrace=1
ASAN_REPORTS = $(CURDIR)/build/asan/reports
test-asan: build/asan/Makefile
	$(CMAKE) --build build/asan -j $(PARALLEL)
	cd build/asan && ASAN_OPTIONS=$(SANITIZER_FLAGS) UBSAN_OPTIONS=$(SANITIZER_FLAGS) \
		ctest --output-on-failure -j $(PARALLEL) -L unit
	rm -rf $(ASAN_REPORTS) && mkdir -p $(ASAN_REPORTS)
	ASAN_OPTIONS=$(SANITIZER_FLAGS):log_path=$(ASAN_REPORTS)/asan \
	UBSAN_OPTIONS=$(SANITIZER_FLAGS):log_path=$(ASAN_REPORTS)/ubsan \
	VANTREL_BINARY=$(CURDIR)/build/asan/vantrel \
		python3 -m unittest discover -s tests/process -p 'test_*.py'; status=$$?; \
	if ls $(ASAN_REPORTS)/* >/dev/null 2>&1; then cat $(ASAN_REPORTS)/*; echo "sanitizer findings above"; exit 1; fi; \
	exit $$status

build/fuzz/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DVANTREL_FUZZ=ON \
		-DVANTREL_TESTS=OFF

# Every fuzz target (tests/fuzz/fuzz_*.cpp) for FUZZ_TIME seconds, from the seed
# corpus in tests/fuzz/corpus (what it finds besides goes to build/fuzz/corpus).
# An input that breaks an invariant is written to tests/fuzz/regressions/<target>/,
# where the unit tests replay it once it is committed.
FUZZ_TIME ?= 180
FUZZ_TARGETS = $(patsubst tests/fuzz/fuzz_%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))
fuzz: build/fuzz/Makefile
	$(CMAKE) --build build/fuzz -j $(PARALLEL)
	@for target in $(FUZZ_TARGETS); do \
		mkdir -p build/fuzz/corpus/$$target tests/fuzz/regressions/$$target; \
		echo "fuzz_$$target for $(FUZZ_TIME) s"; \
		build/fuzz/fuzz_$$target -max_total_time=$(FUZZ_TIME) -timeout=10 -max_len=4096 \
			-artifact_prefix=tests/fuzz/regressions/$$target/ build/fuzz/corpus/$$target \
			tests/fuzz/corpus/$$target 2> build/fuzz/$$target.log \
			|| { tail -n 40 build/fuzz/$$target.log; exit 1; }; \
		grep -E '^#[0-9]+ +DONE' build/fuzz/$$target.log; \
	done

# Deep perft entries and other long checks.
test-slow: build/debug/Makefile
	$(CMAKE) --build build/debug -j $(PARALLEL)
	cd build/debug && ctest --output-on-failure -L slow

# Speed figures: perft from the start position, the search benchmark and the
# overshoot of timed searches. (The perft job ends with status 1 by design.)
bench: vantrel
	-./vantrel -perft 6
	./vantrel -benchmark 64 1 depth 10
	python3 tests/bench/movetime_overshoot.py ./vantrel 1000

clean:
	rm -rf build vantrel
