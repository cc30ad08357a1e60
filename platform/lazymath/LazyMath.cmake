# The functions of libm that SQLite calls: see LazyMath.cpp.
set(ROSTERIX_LAZY_MATH_FUNCTIONS acos acosh asin asinh atan atanh cos cosh exp log sin sinh sqrt tan tanh trunc atan2 fmod pow)
