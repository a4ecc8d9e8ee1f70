# Two entry points for a fresh machine:
#   make run     bootstrap, build, and play the demo game (ROM=game.sfc plays your own)
#   make test                       bootstrap, build, and run every test (plain and ASan+UBSan)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
ROM        ?=

.PHONY: bootstrap build build-asan run test test-plain test-asan fuzz clean

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: bootstrap
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVOR_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
ifeq ($(ROM),)
	@$(BUILD)/titles/demo/talvor-demo
else
	@$(BUILD)/titles/player/talvor-player $(ROM)
endif

# Tests that open real windows get a private Xvfb display with a window manager.
test-plain: build
	@cd $(BUILD) && $(CURDIR)/scripts/with-display ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(CURDIR)/scripts/with-display ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTALVOR_SANITIZE=ON -DTALVOR_FUZZ=ON -DTALVOR_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
