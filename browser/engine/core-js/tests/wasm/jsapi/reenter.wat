;; A module that calls through slot 1 of an imported table (jsapi.js): with
;; the table of another instance, that instance is entered again while it runs.
(module
  (import "env" "tab" (table 2 funcref))
  (type $v (func (result i32)))
  (func (export "via") (result i32) (i32.add (i32.const 100) (call_indirect (type $v) (i32.const 1)))))
