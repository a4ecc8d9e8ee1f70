# Two entry points for a fresh machine:
#   make run     bootstrap, build, and play the demo game (ROM=game.sfc plays your own)
#   make test                       bootstrap, build, and run every test (plain, ASan+UBSan,
#                                   and the Windows build under Wine)
#   make test-windows               the Windows part alone
BUILD      ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD  ?= build-win
JOBS       ?= $(shell nproc)
ROM        ?=

.PHONY: bootstrap build build-asan run test test-plain test-asan windows test-windows fuzz clean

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
	@cd $(BUILD) && $(CURDIR)/scripts/with-display ctest --output-on-failure -j $(JOBS) --timeout 1200

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  $(CURDIR)/scripts/with-display ctest --output-on-failure -j $(JOBS) --timeout 1200

# Windows programs cross-built with mingw-w64; $(WIN_BUILD)/dist holds them
# with the DLLs they need, ready to zip.
windows: build
	@bash scripts/bootstrap-windows
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DTALVOR_BENCH=OFF \
	  -DTALVOR_HOST_TOOLS_DIR=$(abspath $(BUILD))/titles/demo >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)
	@cmake --build $(WIN_BUILD) --target dist >/dev/null

# The Windows tests under Wine, in a Wine prefix of their own. The
# folder-anchoring tests are left out: they take /proc as the folder nobody
# may write and remove the folder they stand in, neither of which Windows has.
WIN_NOT_PORTED = Anchor\.
test-windows: windows
	@bash scripts/wine-tests $(BUILD) $(WIN_BUILD) $(JOBS) '$(WIN_NOT_PORTED)'

test: test-plain test-asan test-windows

fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTALVOR_SANITIZE=ON -DTALVOR_FUZZ=ON -DTALVOR_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) build-fuzz
