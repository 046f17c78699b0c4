// Records are described in login.h.
