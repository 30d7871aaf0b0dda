# Front door of the build. The real work is done by CMake in build/.
NPROC := $(shell nproc 2>/dev/null || echo 2)
# Parallel jobs of the inner builds and test runs: JOBS when given, else the
# -jN this make was started with (read when a recipe runs), else every core.
PARALLEL = $(if $(filter command line environment,$(origin JOBS)),$(JOBS),$(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(NPROC)))
CMAKE ?= cmake

.PHONY: all tune-data tune-scores tune setup-build setup-test setup-tsan setup-fuzz vantrel vantrel-m32 run install uninstall test test-unit test-process test-m32 test-layers test-tsan test-asan fuzz test-slow bench clean

all: vantrel

# What the machine lacks for a target is installed (as root with apt-get) or
# named by ./setup, the one list of the packages the build and tests need.
setup-build setup-test setup-fuzz:
	@./setup $(patsubst setup-%,%,$@)
setup-tsan:
	@./setup test tsan

# The optimised program is built twice: first with counters, which a training
# run (a search benchmark over tools/training.epd and two perft counts) fills
# in, then with those counts guiding the compiler's layout, inlining and branch
# order. The training runs again whenever the counting build or the training
# itself has changed; it runs in its own directory, so that no vantrel.ini
# there changes it.
OPTIMISED = release m32-release
OPTIONS_release =
OPTIONS_m32-release = -DVANTREL_M32=ON
KIWIPETE = r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1

$(OPTIMISED:%=build/%-count/Makefile): build/%-count/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/$*-count -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF \
		-DVANTREL_PROFILE=generate -DVANTREL_PROFILE_DIR=$(abspath build/$*-profile) $(OPTIONS_$*)

$(OPTIMISED:%=build/%/Makefile): build/%/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/$* -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF \
		-DVANTREL_PROFILE=use -DVANTREL_PROFILE_DIR=$(abspath build/$*-profile) $(OPTIONS_$*)

# $(call optimised_build,NAME): build/NAME-count, its training run into
# build/NAME-profile, then build/NAME.
define optimised_build
	$(CMAKE) --build build/$(1)-count -j $(PARALLEL) --target vantrel
	@if [ ! -f build/$(1)-profile/trained ] || [ build/$(1)-count/vantrel -nt build/$(1)-profile/trained ] || \
	    [ Makefile -nt build/$(1)-profile/trained ] || [ tools/training.epd -nt build/$(1)-profile/trained ]; then \
		echo "training run of build/$(1)-count/vantrel"; \
		rm -rf build/$(1)-profile && mkdir -p build/$(1)-profile && cd build/$(1)-profile && \
		{ ../$(1)-count/vantrel -benchmark 16 1 depth 10 ../../tools/training.epd > training.log && \
		  { ../$(1)-count/vantrel -perft 6 >> training.log; [ $$? -eq 1 ]; } && \
		  { ../$(1)-count/vantrel -perft 5 -fen "$(KIWIPETE)" >> training.log; [ $$? -eq 1 ]; } && \
		  touch trained; } || { echo "training run failed"; exit 1; }; \
	fi
	$(CMAKE) --build build/$(1) -j $(PARALLEL) --target vantrel
endef

vantrel: build/release-count/Makefile build/release/Makefile
	$(call optimised_build,release)
	cp build/release/vantrel ./vantrel

# The engine ends with status 1 after "quit": that is a normal end here.
run: setup-build
	$(MAKE) --no-print-directory vantrel
	./vantrel || [ $$? -eq 1 ]

# Installation, as Debian lays out its game engines: the program in
# $(PREFIX)/games (in $(PREFIX)/bin for a prefix of one's own, such as
# ~/.local, whose bin is where such a user looks), the manual page in section
# 6, XBoard's plugin file, which names the command and the variants, and the
# HTML log's style sheet and script. DESTDIR stages the whole tree elsewhere
# (a package build); the paths written into the files leave it out.
PREFIX ?= /usr/local
DESTDIR ?=
SYSTEM_PREFIXES = /usr /usr/local
# Folder names may hold blanks: make's word functions see such a name with its
# blanks made visible, and every recipe passes each path to the shell quoted.
blank := $(subst ,, )
visible_blanks = $(subst $(blank),\x20,$(1))
BINDIR ?= $(if $(filter $(SYSTEM_PREFIXES),$(call visible_blanks,$(PREFIX))),$(PREFIX)/games,$(PREFIX)/bin)
MANDIR ?= $(PREFIX)/share/man
DATADIR ?= $(PREFIX)/share/vantrel
XBOARD_PLUGINS ?= $(PREFIX)/share/games/plugins
# The plugin names the program by its full path: /usr/games is on the PATH of
# Debian's users but not on root's, nor is a bin of one's own always.
PLUGIN_COMMAND = $(BINDIR)/vantrel
# $(call quoted,PATH): PATH as one shell word, a single quote in it kept.
quoted = '$(subst ','\'',$(1))'
STAGED_BIN = $(call quoted,$(DESTDIR)$(BINDIR))
STAGED_MAN = $(call quoted,$(DESTDIR)$(MANDIR)/man6)
STAGED_DATA = $(call quoted,$(DESTDIR)$(DATADIR))
STAGED_PLUGINS = $(call quoted,$(DESTDIR)$(XBOARD_PLUGINS)/xboard)
STAGED_LOGOS = $(call quoted,$(DESTDIR)$(XBOARD_PLUGINS)/logos)

install: vantrel
	install -d $(STAGED_BIN) $(STAGED_MAN) $(STAGED_DATA) $(STAGED_PLUGINS) $(STAGED_LOGOS)
	install -m 755 vantrel $(STAGED_BIN)/vantrel
	install -m 644 doc/vantrel.6 $(STAGED_MAN)/vantrel.6
	install -m 644 html/style.css html/logchess.js $(STAGED_DATA)
	install -m 644 doc/design.ini $(STAGED_DATA)/design.ini
	printf 'plugin spec 0.0\n%s\nchess,fischerandom\n' $(call quoted,$(PLUGIN_COMMAND)) > $(STAGED_PLUGINS)/vantrel.eng
	chmod 644 $(STAGED_PLUGINS)/vantrel.eng
	install -m 644 doc/vantrel.png $(STAGED_LOGOS)/vantrel.png

# Removes what install put there, and the folder of the style files once empty.
uninstall:
	rm -f $(STAGED_BIN)/vantrel $(STAGED_MAN)/vantrel.6 $(STAGED_DATA)/style.css $(STAGED_DATA)/logchess.js \
		$(STAGED_DATA)/design.ini $(STAGED_PLUGINS)/vantrel.eng $(STAGED_LOGOS)/vantrel.png
	rmdir --ignore-fail-on-non-empty $(STAGED_DATA) 2>/dev/null || true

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

# The include graph against the layers drawn in README.md.
test-layers:
	python3 tests/layers.py

# The set-up comes first, before any of the parts (which make -j runs side by side).
test: setup-test
	$(MAKE) --no-print-directory test-layers test-unit test-m32 test-process

# The thread contract under ThreadSanitizer: the unit tests and the process
# tests whose searches are stopped, pondered, abandoned and quit from another
# thread, in both input modes, and the self-play games. Any race report fails it.
TSAN_REPORTS = $(CURDIR)/build/tsan/reports
TSAN_PROCESS_TESTS = test_uci.InputModeTest test_uci.HeldAnswerTest test_uci.CommandsDuringSearchTest \
	test_uci.SearchEndTest test_uci_game.SelfPlayTest test_frame.FrameTest.test_quit_in_both_input_modes \
	test_frame.FrameTest.test_end_of_input_ends_like_quit \
	test_parallel.EightThreadInputModeTest test_parallel.ThreadsOptionTest \
	test_uci_analysis.ProvenMateTest test_uci_analysis.MateSearchTest.test_mate_search_without_the_mate_runs_until_stop
# The XBoard pondering cycle, analysis and commands during searches, in both input modes.
TSAN_PROCESS_TESTS += test_xboard.PonderTest test_xboard.AnalysisTest \
	test_xboard.SessionTest.test_new_during_a_search_sends_no_move_and_resets_the_game_once \
	test_xboard.SessionTest.test_undo_and_remove_during_searches_never_change_the_board_under_them \
	test_xboard.SessionTest.test_move_now_ends_a_long_search_with_a_legal_move
# Pings and force during the engine's own search, queued commands, a ponder search restarted by a setting.
TSAN_PROCESS_TESTS += test_xboard_commands.PingAndForceTest test_xboard_commands.QueuedCommandsTest \
	test_xboard_commands.SettingsTest.test_cores_waits_for_the_engines_move_and_restarts_a_ponder_search
# Stop, ponderhit and quit reaching searches of a limited strength past their node budget, and
# searches held to a node rate; the protocol's first word sent again right after a search of three threads.
TSAN_PROCESS_TESTS += test_strength.UCILimitedStrengthTest.test_stop_ponderhit_and_quit_end_searches_past_the_budget \
	test_strength.NodeRateTest test_parallel.ReinitialisationTest
TSAN_SKIPPED_UNIT_TESTS = PawnHashMemory|HashTableMemory|HashTableSize.LargestRequest|BookTest.AnEntryCountThatMemoryCannotHold|ParallelSearchTest.ThreadsThatCannotStart
# The sanitizer builds search many times slower, and a timed search reads its
# clock only every 30000 nodes, which under ThreadSanitizer is a few hundred
# milliseconds: its games get clocks and increments eight times as long (four
# under AddressSanitizer), so that an increment still covers such a late poll.
TSAN_CLOCK_SCALE = 8
build/tsan/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON

test-tsan: setup-tsan
	$(MAKE) --no-print-directory build/tsan/Makefile
	$(CMAKE) --build build/tsan -j $(PARALLEL)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	@echo "Skipped under ThreadSanitizer: $(TSAN_SKIPPED_UNIT_TESTS) (they run in a child with a capped address space, where the sanitizer cannot map its shadow memory)"
	cd build/tsan && TSAN_OPTIONS="halt_on_error=0 log_path=$(TSAN_REPORTS)/race" \
		ctest --output-on-failure -j $(PARALLEL) -L unit -E '$(TSAN_SKIPPED_UNIT_TESTS)'
	cd tests/process && TSAN_OPTIONS="halt_on_error=0 log_path=$(TSAN_REPORTS)/race" \
		VANTREL_BINARY=$(CURDIR)/build/tsan/vantrel VANTREL_CLOCK_SCALE=$(TSAN_CLOCK_SCALE) python3 -m unittest -v $(TSAN_PROCESS_TESTS)
	@if ls $(TSAN_REPORTS)/race* >/dev/null 2>&1; then cat $(TSAN_REPORTS)/race*; \
		echo "ThreadSanitizer reported races"; exit 1; fi
	@echo "ThreadSanitizer: no race reported"

build/asan/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON

# Unit and process tests of the AddressSanitizer + UndefinedBehaviorSanitizer
# build. Allocations that cannot be had return null as in the normal build, a
# finding ends the program with status 99 (1 is the engine's own end after
# quit), and the process tests' findings go to report files that fail the run.
# The slowed-down build plays on clocks four times longer and, to keep the
# run short, 60 of the hostile session's games.
SANITIZER_FLAGS = allocator_may_return_null=1:exitcode=99:print_stacktrace=1
ASAN_REPORTS = $(CURDIR)/build/asan/reports
test-asan: setup-test
	$(MAKE) --no-print-directory build/asan/Makefile
	$(CMAKE) --build build/asan -j $(PARALLEL)
	cd build/asan && ASAN_OPTIONS=$(SANITIZER_FLAGS) UBSAN_OPTIONS=$(SANITIZER_FLAGS) \
		ctest --output-on-failure -j $(PARALLEL) -L unit
	rm -rf $(ASAN_REPORTS) && mkdir -p $(ASAN_REPORTS)
	ASAN_OPTIONS=$(SANITIZER_FLAGS):log_path=$(ASAN_REPORTS)/asan \
	UBSAN_OPTIONS=$(SANITIZER_FLAGS):log_path=$(ASAN_REPORTS)/ubsan \
	VANTREL_BINARY=$(CURDIR)/build/asan/vantrel VANTREL_CLOCK_SCALE=4 VANTREL_SESSION_GAMES=60 \
		python3 -m unittest discover -s tests/process -p 'test_*.py'; status=$$?; \
	if ls $(ASAN_REPORTS)/* >/dev/null 2>&1; then cat $(ASAN_REPORTS)/*; echo "sanitizer findings above"; exit 1; fi; \
	exit $$status

build/fuzz/Makefile: CMakeLists.txt
	$(CMAKE) -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DVANTREL_FUZZ=ON \
		-DVANTREL_TESTS=OFF

# Every fuzz target (tests/fuzz/fuzz_*.cpp) for FUZZ_TIME seconds, from the seed
# corpus in tests/fuzz/corpus (what it finds besides goes to build/fuzz/corpus).
# An input that breaks an invariant is written to tests/fuzz/regressions/<target>/,
# where the unit tests replay it once it is committed. No settings file of the
# user's or of the machine's reaches a target. The protocol targets take inputs
# of up to 16 KB, so that lines longer than 4 KB (a long game's position line)
# are tried too.
FUZZ_TIME ?= 180
FUZZ_TARGETS = $(patsubst tests/fuzz/fuzz_%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))
fuzz: setup-fuzz
	$(MAKE) --no-print-directory build/fuzz/Makefile
	$(CMAKE) --build build/fuzz -j $(PARALLEL)
	@for target in $(FUZZ_TARGETS); do \
		mkdir -p build/fuzz/corpus/$$target tests/fuzz/regressions/$$target; \
		echo "fuzz_$$target for $(FUZZ_TIME) s"; \
		case $$target in uci|xboard) length=16384;; *) length=4096;; esac; \
		XDG_CONFIG_HOME=/nonexistent VANTREL_SYSTEM_CONFIG=/nonexistent/vantrel.ini \
		build/fuzz/fuzz_$$target -max_total_time=$(FUZZ_TIME) -timeout=30 -max_len=$$length \
			-artifact_prefix=tests/fuzz/regressions/$$target/ build/fuzz/corpus/$$target \
			tests/fuzz/corpus/$$target 2> build/fuzz/$$target.log \
			|| { tail -n 40 build/fuzz/$$target.log; exit 1; }; \
		grep -E '^#[0-9]+[[:space:]]+DONE' build/fuzz/$$target.log || true; \
	done

# The evaluation tuner. tune-data plays self-play games of ./vantrel at a node
# limit through the match runner, from random openings of its own, on the
# cores TUNE_CORES, and keeps the quiet positions of those games with their
# results (build/tune/positions.txt); tune-scores has ./vantrel analyse every
# TUNE_SCORE_EVERY-th of them at TUNE_SCORE_NODES nodes (one thread and a fresh
# table each, so a position always gets the same score) and writes them with
# their scores (build/tune/scored.txt); tune fits K and then every tuned weight
# to TUNE_DATA, each label TUNE_SEARCH_SHARE the search's and the rest the
# game's, and writes the fitted weights as the built-in ones
# (eval/builtinweights.inc). All are reproducible from TUNE_SEED.
TUNE_DIR = build/tune
TUNE_OPENINGS ?= 10000
TUNE_GAMES ?= 20000
TUNE_NODES ?= 5000
TUNE_CORES ?= 0-3
TUNE_THREADS ?= 4
TUNE_SEED ?= 1
TUNE_ITERATIONS ?= 400
TUNE_SCORE_EVERY ?= 3
TUNE_SCORE_NODES ?= 25000
TUNE_DATA ?= $(TUNE_DIR)/scored.txt
TUNE_SEARCH_SHARE ?= 0.5
TUNE_REGULARISATION ?= 0
# The weights the fit starts from (and its regularisation pulls toward).
TUNE_START ?= doc/design.ini
# Terms the fit keeps as they are: the piece-square, outpost and king-attack
# tables, whose fit to these games lost strength (see the README).
TUNE_FIXED ?= PawnMid,PawnEnd,KnightMid,KnightEnd,BishopMid,BishopEnd,RookMid,RookEnd,QueenMid,QueenEnd,KingMid,KingEnd,KingAttack,KnightOutpost
tune-data: vantrel
	$(CMAKE) --build build/release -j $(PARALLEL) --target vantrel-tune
	mkdir -p $(TUNE_DIR)
	build/release/vantrel-tune openings $(TUNE_DIR)/openings.epd $(TUNE_OPENINGS) $(TUNE_SEED)
	rm -f $(TUNE_DIR)/games.pgn
	taskset -c $(TUNE_CORES) python3 tests/bench/match.py --a ./vantrel --b ./vantrel --nodes $(TUNE_NODES) \
		--openings $(TUNE_DIR)/openings.epd --games $(TUNE_GAMES) --concurrency $(TUNE_THREADS) \
		--pgn $(TUNE_DIR)/games.pgn
	build/release/vantrel-tune positions $(TUNE_DIR)/positions.txt $(TUNE_DIR)/games.pgn

tune-scores: vantrel
	$(CMAKE) --build build/release -j $(PARALLEL) --target vantrel-tune
	awk 'NR % $(TUNE_SCORE_EVERY) == 1' $(TUNE_DIR)/positions.txt > $(TUNE_DIR)/sampled.txt
	sed 's/ *|.*//' $(TUNE_DIR)/sampled.txt > $(TUNE_DIR)/sampled.epd
	rm -f $(TUNE_DIR)/search.jsonl $(TUNE_DIR)/search.jsonl.part-*
	for shard in $$(seq 0 $$(($(TUNE_THREADS) - 1))); do \
		taskset -c $(TUNE_CORES) ./vantrel -analyse $(TUNE_DIR)/sampled.epd $(TUNE_DIR)/search.jsonl \
			nodes $(TUNE_SCORE_NODES) hash 4 shard $$shard/$(TUNE_THREADS) > /dev/null & \
	done; wait
	./vantrel -analyse-merge $(TUNE_DIR)/search.jsonl
	build/release/vantrel-tune join $(TUNE_DIR)/scored.txt $(TUNE_DIR)/sampled.txt $(TUNE_DIR)/search.jsonl

tune: build/release/Makefile
	$(CMAKE) --build build/release -j $(PARALLEL) --target vantrel-tune
	taskset -c $(TUNE_CORES) build/release/vantrel-tune fit $(TUNE_DATA) --threads $(TUNE_THREADS) \
		--seed $(TUNE_SEED) --iterations $(TUNE_ITERATIONS) --search-share $(TUNE_SEARCH_SHARE) \
		--regularise $(TUNE_REGULARISATION) --start $(TUNE_START) --fix $(TUNE_FIXED) --out eval/builtinweights.inc

# Deep perft entries and other long checks.
test-slow: build/debug/Makefile
	$(CMAKE) --build build/debug -j $(PARALLEL)
	cd build/debug && ctest --output-on-failure -L slow

# The optimised 32-bit build, for its speed figures.
vantrel-m32: build/m32-release-count/Makefile build/m32-release/Makefile
	$(call optimised_build,m32-release)

# Speed figures, each printed with its ratio to tests/bench/baseline.txt: the
# search benchmark, perft 6 and Kiwipete perft 5 (beside Debian's stockfish
# when it is installed), the start-up times, the same for the 32-bit build,
# and the overshoot of timed searches.
bench: vantrel vantrel-m32
	python3 tests/bench/speed.py
	python3 tests/bench/speed.py --binary build/m32-release/vantrel --label m32 --only benchmark,perft6,kiwipete5
	python3 tests/bench/movetime_overshoot.py ./vantrel 1000
	python3 tests/bench/first_move.py ./vantrel 1024 4096
	$(CMAKE) --build build/release -j $(PARALLEL) --target book_probe_bench
	python3 tests/bench/book_speed.py ./vantrel build/release/book_probe_bench 5
	python3 tests/bench/parallel_speedup.py ./vantrel --depth 15 --hash 256 --repeat 3 --machine

clean:
	rm -rf build vantrel
