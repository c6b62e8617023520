// The named-entity model in a process that also holds sherpa-onnx and its own older runtime.
#include "language/ner_model.h"

#include "ner_support.h"
#include "support/qt_printers.h"

#include <onnxruntime_c_api.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

// sherpa-onnx ships no header.
extern "C" const char* SherpaOnnxGetVersionStr();

namespace {

TEST(NerModelBesideSherpa, UsesTheProjectsRuntime)
{
    ASSERT_STREQ(SherpaOnnxGetVersionStr(), "1.13.8");
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
    // so a non-null result proves that sherpa's runtime is present. The dlclose() below merely
    // gives back this extra reference.
    void* sherpaRuntime = dlopen(PLENORA_SHERPA_LIB_DIR "/libonnxruntime.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sherpaRuntime, nullptr) << dlerror();
    dlclose(sherpaRuntime);
    // rfind() with position 0 tests for a prefix. The symbol must resolve to the project's runtime
    // even with the other one loaded.
    EXPECT_EQ(std::string(OrtGetApiBase()->GetVersionString()).rfind("1.29.", 0), 0u);

    NerModel model;
    QString error;
    ASSERT_TRUE(model.load(standInConfig(), error)) << error.toStdString();
    QList<NerSpan> spans;
    ASSERT_TRUE(model.detect(QStringLiteral("Jean Dupont à Lyon"), spans, error)) << error.toStdString();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].category, NerCategory::Person);
    EXPECT_EQ(spans[1].category, NerCategory::Location);
}

} // namespace
