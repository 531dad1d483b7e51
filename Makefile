# make run   - install what is missing (as root, on Debian), build, start the program
# make test  - the same set-up, then every test
BUILD ?= build
ARGS ?=
PACKAGES = g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev libbenchmark-dev tmux ccache valgrind

.PHONY: all deps build run test sanitize bench fuzz clean memcheck

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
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

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	./$(BUILD)/quillmarker $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

sanitize: deps
	cmake -S . -B build-san -G Ninja -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-san
	cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

bench: build
	./bench/figures.sh

# make fuzz FUZZ_SECONDS=600 - the libFuzzer targets in fuzz/, built with clang, each run for a while
FUZZ_SECONDS ?= 60
FUZZ_SOURCES = $(shell find src -name '*.cpp' ! -path src/shell/main.cpp)
fuzz:
	mkdir -p build-fuzz
	for t in fuzz/*_fuzz.cpp; do \
	  n=$$(basename $$t .cpp); \
	  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -Isrc $$t $(FUZZ_SOURCES) -lncursesw -o build-fuzz/$$n && \
	  mkdir -p build-fuzz/$$n.corpus && \
	  build-fuzz/$$n -max_total_time=$(FUZZ_SECONDS) build-fuzz/$$n.corpus || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-san build-fuzz

# make memcheck - every test once under valgrind's memcheck; any error or leak fails
memcheck: build
	valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
	  --errors-for-leak-kinds=definite,indirect -q ./$(BUILD)/quillmarker_tests
