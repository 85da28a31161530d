// What a method node's binding record knows of its arguments: per direction
// the declared type (into UA_TYPES, not owned), the name and the array flag
// of each argument, in argument order. Only method nodes have any, so a
// record holds them through a shared pointer that variable nodes leave
// empty; reading through it then gives empty lists.
#pragma once

#include "server/UaStack.h"

#include <QString>

#include <memory>
#include <vector>

struct ArgumentLists {
    std::vector<const UA_DataType*> inputTypes;
    std::vector<QString> inputNames;
    std::vector<bool> inputIsArray;
    std::vector<const UA_DataType*> outputTypes;
    std::vector<QString> outputNames;
    std::vector<bool> outputIsArray;
};

class SharedArgumentLists {
public:
    SharedArgumentLists() = default;
    explicit SharedArgumentLists(ArgumentLists lists) : lists_(std::make_shared<const ArgumentLists>(std::move(lists)))
    {
    }

    const ArgumentLists& operator*() const { return lists_ ? *lists_ : none(); }
    const ArgumentLists* operator->() const { return &**this; }

private:
    static const ArgumentLists& none()
    {
        static const ArgumentLists empty;
        return empty;
    }

    std::shared_ptr<const ArgumentLists> lists_;
};
