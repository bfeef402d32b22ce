#pragma once
// QFETCH declares a variable; FETCHED reads a column inside an expression.
#include <QTest>

#define FETCHED(Type, name)                                                                        \
    (*static_cast<Type *>(QTest::qData(#name, ::qMetaTypeId<std::remove_cv_t<Type>>())))
