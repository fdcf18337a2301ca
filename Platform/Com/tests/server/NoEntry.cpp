// A loadable module that exports none of a server's entry points.
extern "C" __attribute__((visibility("default"))) int DiscaroComTestNothing()
{
    return 7;
}
