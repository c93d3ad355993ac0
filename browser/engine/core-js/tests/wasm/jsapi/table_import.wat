;; A module that imports a table, writes a slot of it and calls through it (jsapi.js).
(module
  (import "env" "tab" (table 2 funcref))
  (func $nine (result i32) (i32.const 9))
  (elem (i32.const 1) $nine)
  (func (export "call") (param i32) (result i32) (call_indirect (result i32) (local.get 0)))
  (func (export "nine") (result i32) (i32.const 9)))
