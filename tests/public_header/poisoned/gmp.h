// Stands in front of GMP's own header for the public header's test: any
// #include <gmp.h> reached from <vli/vli.h> stops the build here.
#error "<vli/vli.h> must not need GMP"
