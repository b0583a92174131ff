# The README's commands. `make run` installs what is missing, builds and opens Quelvo;
# `make test` installs what is missing, builds and runs every test. `make bench-app` measures
# the whole program from outside (first frame on the screen, CPU of the program, its children and
# the X server while idle, playing and in chat floods, memory, shut-down); RUNS=3 for more.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench bench-app clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quelvo-app/quelvo

test: build
	bash scripts/run-tests $(BUILD)

bench: build
	for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

RUNS ?= 1
bench-app: build
	for i in $$(seq $(RUNS)); do python3 bench/app_load --bin $(BUILD)/quelvo-app/quelvo --label "run $$i"; done

clean:
	rm -rf $(BUILD)
