(module
  (import "env" "mem" (memory 1))
  (import "env" "g" (global $g (mut i32)))
  (import "env" "f" (func $f (param i32)))
  (data (i32.const 0) "hi")
  (func (export "bump") (global.set $g (i32.add (global.get $g) (i32.const 1))))
  (func (export "get") (result i32) (global.get $g))
  (func (export "call") (call $f (i32.const 7))))
