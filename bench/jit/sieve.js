// A sieve of Eratosthenes over a typed array.
var n = 400000, sieve = new Uint8Array(n + 1), count = 0;
for (var i = 2; i <= n; i = i + 1) {
  if (sieve[i] === 0) {
    count = count + 1;
    for (var j = i * i; j <= n; j = j + i) { sieve[j] = 1; }
  }
}
print(count);
