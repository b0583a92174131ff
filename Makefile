# The README's commands. `make run` installs what is missing, builds the program and the current
# yt-dlp beside it (scripts/fetch-ytdlp) and nothing else, and opens Quelvo; `make test` installs
# what is missing, builds everything and runs every test; `make ytdlp-refresh` fetches the newest
# yt-dlp again. `make bench-app` builds the program and measures it from outside (first frame on
# the screen, CPU of the program, its children and the X server while idle, playing and in chat
# floods, memory, shut-down); RUNS=3 for more.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench bench-app ytdlp-refresh clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What the window needs: the program and its yt-dlp folder, not the tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quelvo ytdlp_folder
	./$(BUILD)/quelvo-app/quelvo

test: build
	bash scripts/run-tests $(BUILD)

bench: build
	for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

RUNS ?= 1
# The bench runs the program with its own offline yt-dlp stand-in: the program alone is built.
bench-app: configure
	cmake --build $(BUILD) -j $(JOBS) --target quelvo
	for i in $$(seq $(RUNS)); do python3 bench/app_load --bin $(BUILD)/quelvo-app/quelvo --label "run $$i"; done

# The newest yt-dlp of Debian's trixie-backports again, into the folder beside the executable.
ytdlp-refresh:
	bash scripts/fetch-ytdlp --refresh $(BUILD)/quelvo-app/yt-dlp

clean:
	rm -rf $(BUILD)
