// Compiled only to make the test programs' precompiled prelude (tests/prelude.h).
