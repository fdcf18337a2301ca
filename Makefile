# `make test` does everything on a fresh Debian machine: installs what is
# missing, configures, builds and runs every test.
BUILD ?= build
SAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test test-one test-asan test-tsan fuzz fuzz-smoke seed run run-a clean

# Tests never touch the user's or the machine's settings store, nor the
# user's temporary folder: each run gets stores and a temporary folder of its
# own, removed when it ends (scripts/test-env.sh, which also serves a test
# run by hand).
TEST_ENV = bash scripts/test-env.sh

all: build

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

# Building never writes the machine's settings store: two checkouts (and the
# installed suite) would each point its server registrations at their own
# tree. Tests register into their own stores; only `make seed` registers.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A long log's end names the failed tests only: the summary adds why.
# Then every libFuzzer program runs a few seconds over its corpus.
test: build
	$(TEST_ENV) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || \
	  { bash scripts/failure-summary.sh $(BUILD); exit 1; }
	$(MAKE) fuzz-smoke SET_UP=1

# The tests whose names match R, in the test environment, after building
# what they run (their programs and the helpers those start) where it
# changed: make test-one R='^LFileList\.'
test-one:
	@test -n "$(R)" || { echo "usage: make test-one R=regex" >&2; exit 2; }
	@targets=$$(bash scripts/test-targets.sh $(BUILD) '$(R)') && \
	  if [ -n "$$targets" ]; then cmake --build $(BUILD) -j $(JOBS) --target $$targets; fi
	$(TEST_ENV) ctest --test-dir $(BUILD) -R '$(R)' --output-on-failure -j $(JOBS)

# The sanitizer runtime of GCC up to 13 takes a dynamic TLS block (a
# thread_local of a module loaded at run time) that starts 16 bytes into a
# page for one with the header of glibc before 2.25, reads a bogus range
# from it, and LeakSanitizer's tracer dies at exit after the tests passed.
# Without the interception only roots held in such blocks go unscanned.
# The suppressions go to every process, plain script tests included.
# Each process's reports go to a file of its own under the build folder,
# since a program a test starts may have its errors discarded or read by
# the test; after the run scripts/sanitizer-reports.sh shows and counts them
# (and those written to the standard error), and any report fails the run.
SAN_REPORTS := $(abspath $(SAN_BUILD))/sanitizer-reports
SAN_OPTIONS := ASAN_OPTIONS=intercept_tls_get_addr=0:log_path=$(SAN_REPORTS)/report:log_exe_name=1 LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan-suppressions.txt:print_suppressions=0

test-asan: setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DDISCARO_SANITIZE=ON -DDISCARO_BENCHMARKS=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	rm -rf $(SAN_REPORTS) && mkdir -p -m 1777 $(SAN_REPORTS)
	status=0; $(TEST_ENV) $(SAN_OPTIONS) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) || status=1; \
	  bash scripts/sanitizer-reports.sh $(SAN_BUILD) || status=1; exit $$status

# Every test, the programs and scripts they start included, reads the
# suppressions of reports that are no races (each says why). Each process
# writes its reports to a file of its own under TSAN_REPORTS (named after
# the program and its process id), since many tests discard what the
# programs they start print: scripts/sanitizer-reports.sh shows them after
# the tests, and any report fails the run. Anyone may write there: some
# tests start programs as another user (so also in the ASan run's folder).
TSAN_REPORTS = $(abspath $(TSAN_BUILD))/tsan-reports
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/cmake/tsan-suppressions.txt:log_path=$(TSAN_REPORTS)/tsan:log_exe_name=1

test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DDISCARO_TSAN=ON -DDISCARO_BENCHMARKS=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_REPORTS) && mkdir -p -m 1777 $(TSAN_REPORTS)
	status=0; $(TEST_ENV) $(TSAN_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) || status=1; \
	  bash scripts/sanitizer-reports.sh $(TSAN_BUILD) $(TSAN_REPORTS) || status=1; \
	  exit $$status

# The libFuzzer programs of every parser of outside input, built with clang
# under ASan and UBSan; `make test` replays their corpora in every build.
# Configured once: afterwards Ninja itself configures again when a
# CMakeLists.txt changed and builds only what changed, a few seconds when
# nothing did. SET_UP=1: the packages are known to be there.
fuzz: $(if $(SET_UP),,setup)
	@grep -qs '^DISCARO_FUZZ:BOOL=ON' $(FUZZ_BUILD)/CMakeCache.txt || \
	  { set -x; CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DDISCARO_FUZZ=ON -DDISCARO_BENCHMARKS=OFF; }
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

# Each libFuzzer program for DISCARO_FUZZ_SECONDS (5) over its corpus; what
# it finds is left in $(FUZZ_BUILD)/fuzz-work/<program>/.
fuzz-smoke: fuzz
	$(TEST_ENV) LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan-suppressions.txt:print_suppressions=0 \
	  ctest --test-dir $(FUZZ_BUILD) -L fuzz-smoke --output-on-failure -j $(JOBS)

# Writes the installation's values and the built component servers into the
# machine hive of the settings store.
seed: build
	bash scripts/seed-registry.sh $(BUILD)
	bash scripts/register-servers.sh $(BUILD)

# The editing program on the desktop's display, over a machine hive of its
# own under the build folder (never the machine's store) that holds the
# build's component servers: exit 2 without a display, 1 when the start is
# refused. It builds what an installation holds (discaro-suite), since the
# program starts the previewer and loads the servers and plug-ins.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target discaro-suite
	bash scripts/run-editor.sh $(BUILD)

# The automatic-mode program the same way (its own hive under the build
# folder); extra arguments through ARGS, e.g. make run-a ARGS=/NOCHECK.
run-a: configure
	cmake --build $(BUILD) -j $(JOBS) --target discaro-suite
	bash scripts/run-editor.sh --program dcaro-a $(BUILD) $(ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
