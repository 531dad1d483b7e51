# make run   - install what building and running need (as root, on Debian), build, start the program
# make test  - install what the tests need as well, build, then every test
BUILD ?= build
ARGS ?=
# Building and running the two programs.
RUN_PACKAGES = g++ cmake ninja-build pkg-config libncurses-dev libcsv-dev libicu-dev
# The tests, benchmarks, sanitizers, memcheck, fuzzing, the print spooler, tmux, and the CardDAV
# server and vdir syncer of the sync test.
TEST_PACKAGES = libgtest-dev libvterm-dev libbenchmark-dev python3 tmux ccache valgrind clang libclang-rt-14-dev \
  cups cups-client cups-filters poppler-utils tesseract-ocr python3-vobject khard radicale vdirsyncer
# WERROR=ON makes every compiler warning an error (CI sets it); a plain build only warns.
WERROR ?= OFF

.PHONY: all deps deps-run build run test sanitize bench bench-deps fuzz clean memcheck report

all: build

# $(call install,PACKAGES): installs the ones that are missing
define install
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages:$$missing (run as root to install them)"; \
	  fi; \
	fi
endef

deps-run:
	$(call install,$(RUN_PACKAGES))

deps:
	$(call install,$(RUN_PACKAGES) $(TEST_PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

# The tests are built once GoogleTest and libvterm are there; QM_TESTS=ON insists on them.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DQM_TESTS=ON -DQM_WERROR=$(WERROR)
	cmake --build $(BUILD)

run: deps-run $(BUILD)/build.ninja
	cmake --build $(BUILD) --target quillmarker quillmarker-book
	./$(BUILD)/quillmarker $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

sanitize: deps
	cmake -S . -B build-san -G Ninja -DQM_SANITIZE=ON -DQM_TESTS=ON -DQM_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-san
	cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

bench: build
	./bench/figures.sh

# make fuzz FUZZ_SECONDS=600 - the libFuzzer targets in fuzz/, built by CMake with clang and
# AddressSanitizer (QM_FUZZ), each run for the given time. Warnings are held to by the GCC
# builds; clang's own (it finds others) do not stop a fuzz run.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQM_FUZZ=ON -DQM_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz --target fuzz_targets
	for t in $(patsubst fuzz/%.cpp,build-fuzz/%,$(wildcard fuzz/*_fuzz.cpp)); do \
	  mkdir -p $$t.corpus && \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$t.corpus > $$t.log 2>&1; rc=$$?; \
	  echo "$$t:"; grep -E "^(Done|stat::number_of_executed_units|==.*ERROR)" $$t.log; \
	  [ $$rc = 0 ] || { tail -n 40 $$t.log; exit 1; }; \
	done

clean:
	rm -rf $(BUILD) build-san build-fuzz

# make memcheck - every test once under valgrind's memcheck; any error or leak fails
memcheck: build
	valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
	  --errors-for-leak-kinds=definite,indirect -q ./$(BUILD)/quillmarker_tests

# make bench-deps - the peer that `make report` measures beside us: abook, the terminal
# address book people use instead. Only the report runs it.
PEER_PACKAGES = abook
bench-deps: deps
	$(call install,$(PEER_PACKAGES))

# make report - a release build, then every figure with its goal in one table
report: deps
	python3 bench/report.py
