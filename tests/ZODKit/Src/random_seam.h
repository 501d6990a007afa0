// A replaceable random generator for the core's tests. Programs that link
// the library zodkit_random_seam are linked with --wrap=ZODRandomBytes, so the
// core's generator calls reach this seam, which forwards to the real one
// unless a test put its own in place. Product programs never link it.
#ifndef SMX_TESTS_ZODKIT_SRC_RANDOM_SEAM_H_
#define SMX_TESTS_ZODKIT_SRC_RANDOM_SEAM_H_

namespace zodkit::test {

// Same contract as RAND_bytes: fills `num` bytes and returns 1, or fails.
using RandomBytesFunction = int (*)(unsigned char* buf, int num);

// Puts `function` in place of the core's generator (nullptr restores the real
// one) and returns the one replaced (nullptr for the real one). Call it while
// no other thread draws random bytes.
RandomBytesFunction SetRandomBytesFunction(RandomBytesFunction function);

// Replaces the generator for one scope.
class ScopedRandomBytesFunction {
 public:
  explicit ScopedRandomBytesFunction(RandomBytesFunction function)
      : previous_(SetRandomBytesFunction(function)) {}
  ~ScopedRandomBytesFunction() { SetRandomBytesFunction(previous_); }
  ScopedRandomBytesFunction(const ScopedRandomBytesFunction&) = delete;
  ScopedRandomBytesFunction& operator=(const ScopedRandomBytesFunction&) = delete;

 private:
  RandomBytesFunction previous_;
};

}  // namespace zodkit::test

#endif  // SMX_TESTS_ZODKIT_SRC_RANDOM_SEAM_H_
