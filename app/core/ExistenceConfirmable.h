#pragma once

/** Empty marker base (inherited virtually) of objects handed to queues: a queue refuses an
    object whose ExistenceConfirmable part is null. */
class ExistenceConfirmable
{
public:
    virtual ~ExistenceConfirmable() = default;
};
