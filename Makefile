# Front door of the build. The real work is done by CMake in build/.
NPROC := $(shell nproc 2>/dev/null || echo 2)
# Parallel jobs of the inner builds and test runs: JOBS when given, else the
# -jN this make was started with (read when a recipe runs), else every core.
PARALLEL = $(if $(filter command line environment,$(origin JOBS)),$(JOBS),$(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(NPROC)))
CMAKE ?= cmake

.PHONY: all vantrel vantrel-m32 run test test-unit test-process test-m32 test-tsan test-slow bench clean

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

# The thread contract under ThreadSanitizer: the unit tests and the process
# tests whose searches are stopped, pondered, abandoned and quit from another
# thread, in both input modes, and the self-play games. Any race report fails it.
TSAN_REPORTS = $(CURDIR)/build/tsan/reports
TSAN_PROCESS_TESTS = test_uci.InputModeTest test_uci.HeldAnswerTest test_uci.CommandsDuringSearchTest \
	test_uci.SearchEndTest test_uci_game.SelfPlayTest test_frame.FrameTest.test_quit_in_both_input_modes \
	test_frame.FrameTest.test_end_of_input_ends_like_quit
# The XBoard pondering cycle, analysis and commands during searches, in both input modes.
TSAN_PROCESS_TESTS += test_xboard.PonderTest test_xboard.AnalysisTest \
	test_xboard.SessionTest.test_new_during_a_search_sends_no_move_and_resets_the_game_once \
	test_xboard.SessionTest.test_undo_and_remove_during_searches_never_change_the_board_under_them \
	test_xboard.SessionTest.test_move_now_ends_a_long_search_with_a_legal_move
TSAN_SKIPPED_UNIT_TESTS = PawnHashMemory|HashTableMemory|HashTableSize.LargestRequest
build/tsan/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON

test-tsan: build/tsan/Makefile
	$(CMAKE) --build build/tsan -j $(PARALLEL)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	@echo "Skipped under ThreadSanitizer: $(TSAN_SKIPPED_UNIT_TESTS) (they cap the address space, which the sanitizer's shadow memory cannot live in)"
	cd build/tsan && TSAN_OPTIONS="halt_on_error=0 log_path=$(TSAN_REPORTS)/race" \
		ctest --output-on-failure -j $(PARALLEL) -L unit -E '$(TSAN_SKIPPED_UNIT_TESTS)'
	cd tests/process && TSAN_OPTIONS="halt_on_error=0 log_path=$(TSAN_REPORTS)/race" \
		VANTREL_BINARY=$(CURDIR)/build/tsan/vantrel VANTREL_CLOCK_SCALE=4 python3 -m unittest -v $(TSAN_PROCESS_TESTS)
	@if ls $(TSAN_REPORTS)/race* >/dev/null 2>&1; then cat $(TSAN_REPORTS)/race*; \
		echo "ThreadSanitizer reported races"; exit 1; fi
	@echo "ThreadSanitizer: no race reported"

# Deep perft entries and other long checks.
test-slow: build/debug/Makefile
	$(CMAKE) --build build/debug -j $(PARALLEL)
	cd build/debug && ctest --output-on-failure -L slow

# The optimised 32-bit build, for its speed figures.
build/m32-release/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/m32-release -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_M32=ON

vantrel-m32: build/m32-release/Makefile
	$(CMAKE) --build build/m32-release -j $(PARALLEL) --target vantrel

# Speed figures, each printed with its ratio to tests/bench/baseline.txt: the
# search benchmark, perft 6 and Kiwipete perft 5 (beside Debian's stockfish
# when it is installed), the start-up times, the same for the 32-bit build,
# and the overshoot of timed searches.
bench: vantrel vantrel-m32
	python3 tests/bench/speed.py
	python3 tests/bench/speed.py --binary build/m32-release/vantrel --label m32 --only benchmark,perft6,kiwipete5
	python3 tests/bench/movetime_overshoot.py ./vantrel 1000
	$(CMAKE) --build build/release -j $(PARALLEL) --target book_probe_bench
	python3 tests/bench/book_speed.py ./vantrel build/release/book_probe_bench 5

clean:
	rm -rf build vantrel
