# make run: build and run the bundled example. make test: build and run every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The run target shows durvo's exit status rather than failing with it.
run: build
	@$(BUILD)/durvo examples/fans.durvo --data examples/data --out $(BUILD)/example-out; \
	  status=$$?; echo "durvo exited with status $$status (output in $(BUILD)/example-out)" 

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)
