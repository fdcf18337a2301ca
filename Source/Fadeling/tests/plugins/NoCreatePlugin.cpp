// A shared library named like a plug-in that lacks the "Create" export.
extern "C" __attribute__((visibility("default"))) int CreateTransition(int index)
{
    return index;
}
