// Nothing of its own: the target of this file makes the precompiled headers the client's
// libraries and programs share.
