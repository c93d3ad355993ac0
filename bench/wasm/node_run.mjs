// Runs a kernel's "run" export in node (the ceiling of the WebAssembly benchmark).
import { readFileSync } from "node:fs";
const { instance } = await WebAssembly.instantiate(readFileSync(process.argv[2]));
console.log(instance.exports.run());
