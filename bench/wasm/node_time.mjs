// Runs a kernel's "run" export in node and prints its result, then the call's
// CPU time ("cpu_ms N") on stderr, as `wasm-suite --run-timed` does.
import { readFileSync } from "node:fs";
const { instance } = await WebAssembly.instantiate(readFileSync(process.argv[2]));
const started = process.cpuUsage();
const result = instance.exports.run();
const used = process.cpuUsage(started);
console.log(result);
console.error(`cpu_ms ${((used.user + used.system) / 1000).toFixed(1)}`);
