# Quillmoor: `make run` starts the program, `make test` builds and runs every
# test, `make demo` starts it with mail servers of its own and sample mail.
# All install the Debian packages that are missing first.

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

# What building, testing and running need on Debian 12.
PACKAGES := cmake ninja-build g++ ccache pkg-config \
  qt6-base-dev qt6-multimedia-dev libqt6svg6 qt6-qpa-plugins \
  libgl-dev libxkbcommon-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev libhunspell-dev hunspell-en-us \
  media-types python3 python3-aiosmtpd dovecot-core dovecot-pop3d \
  libsecret-1-dev gnome-keyring dbus libssl-dev openssl \
  xvfb xauth adwaita-icon-theme breeze-icon-theme \
  xdg-utils

# Only for `make bench` (the GMime comparison) and `make fuzz` (libFuzzer).
BENCH_PACKAGES := libgmime-3.0-dev
FUZZ_PACKAGES := clang libclang-rt-14-dev

# Paths in the compiler cache relative to the checkout, so that a fresh clone
# (as CI makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# `make install` puts the programs, the desktop entry and the icon under
# PREFIX (DESTDIR stages them for a package).
PREFIX ?= /usr/local

.PHONY: all deps configure build test run demo bench fuzz clean install uninstall

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

install: build
	@if [ -n "$(DESTDIR)" ] || [ -w "$(PREFIX)" ]; then \
	  cmake --install $(BUILD) --prefix $(PREFIX); \
	else \
	  $(SUDO) cmake --install $(BUILD) --prefix $(PREFIX); \
	fi

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "Nothing was installed from $(BUILD)"; exit 1; }
	xargs -d '\n' $(if $(DESTDIR),,$(if $(shell [ -w "$(PREFIX)" ] && echo w),,$(SUDO))) rm -f -- < $(BUILD)/install_manifest.txt

run: build
	$(BUILD)/src/ui/quillmoor

# A home folder of its own under the build folder; the servers stop when the
# program does.
demo: build
	$(BUILD)/tools/quillmoor-demo --home $(BUILD)/demo-home --cli $(BUILD)/src/cli/quillmoor-cli -- $(BUILD)/src/ui/quillmoor

bench: EXTRA_PACKAGES = $(BENCH_PACKAGES)
bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_BENCH=ON -DQM_BUILD_UI=OFF -DQM_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@echo "Benchmarks are in $(BUILD)-bench/bench/; see README.md"

fuzz: EXTRA_PACKAGES = $(FUZZ_PACKAGES)
fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON -DQM_BUILD_UI=OFF -DQM_BUILD_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
