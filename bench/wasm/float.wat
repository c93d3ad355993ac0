;; A float loop: a Leibniz series for pi in f64 with an f32 side sum.
(module
  (func (export "run") (result f64) (local $i i32) (local $sum f64) (local $sign f64) (local $s f32)
    (local.set $sign (f64.const 1))
    (loop $l
      (local.set $sum (f64.add (local.get $sum)
        (f64.div (local.get $sign) (f64.convert_i32_u (i32.add (i32.shl (local.get $i) (i32.const 1)) (i32.const 1))))))
      (local.set $sign (f64.neg (local.get $sign)))
      (local.set $s (f32.add (local.get $s) (f32.sqrt (f32.convert_i32_u (local.get $i)))))
      (br_if $l (i32.lt_u (local.tee $i (i32.add (local.get $i) (i32.const 1))) (i32.const 3000000))))
    (f64.add (f64.mul (local.get $sum) (f64.const 4)) (f64.mul (f64.promote_f32 (local.get $s)) (f64.const 0)))))
