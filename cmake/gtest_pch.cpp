// Carrier of the precompiled GoogleTest/GoogleMock headers shared by every test program.
