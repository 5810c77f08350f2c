# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing
# (scripts/install-deps.sh), configure and build first.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= 2
ARGS       ?=
FUZZ_SECONDS ?= 60
CMAKE      ?= cmake
WERROR     ?= ON
# `make install PREFIX=/usr DESTDIR=/tmp/stage` installs below $(DESTDIR)$(PREFIX).
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps configure build run test install package bench asan tsan fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DORDANE_WERROR=$(WERROR)

configure: deps $(BUILD)/build.ninja

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/ordane $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package (ordane_VERSION_ARCH.deb) in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# Benchmarks compare with the git CLI in the same run; they build optimised, in their own tree.
bench: deps
	$(CMAKE) -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANE_BUILD_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	@set -e; for b in build-bench/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

asan: deps
	$(CMAKE) -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDANE_SANITIZE=address -DORDANE_BUILD_BENCH=OFF
	$(CMAKE) --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE window

tsan: deps
	$(CMAKE) -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDANE_SANITIZE=thread -DORDANE_BUILD_BENCH=OFF
	$(CMAKE) --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L tsan

# Coverage-guided fuzzing with libFuzzer under ASan and UBSan, in a clang 16 and libc++ tree of
# its own. Each target runs FUZZ_SECONDS on its seeds in fuzz/corpus (read only: what it learns
# goes to build-fuzz/corpus) with its dictionary from fuzz/dict, and any finding stops the run,
# leaving the input in build-fuzz/findings/.
fuzz: deps
	$(CMAKE) -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDANE_BUILD_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
	$(CMAKE) --build build-fuzz -j $(JOBS) --target ordane_fuzz_targets
	@set -e; mkdir -p build-fuzz/findings; for f in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; n=$$(basename $$f); echo "== $$n"; \
	  mkdir -p build-fuzz/corpus/$$n fuzz/corpus/$$n; \
	  d=; [ -f fuzz/dict/$$n.dict ] && d=-dict=fuzz/dict/$$n.dict; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 $$d \
	    -artifact_prefix=build-fuzz/findings/$$n- build-fuzz/corpus/$$n fuzz/corpus/$$n; done

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-fuzz
