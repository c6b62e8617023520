#!/usr/bin/python3
"""Writes the two stand-in speaker-separation models the tests run through sherpa-onnx.

segmentation.onnx (pyannote layout): input x [N, 1, T] float at 16 kHz, output y
[N, frames, 7] powerset logits (silence, 3 single speakers, 3 pairs). A frame whose mean
power over its receptive field exceeds 1e-4 is "local speaker 1", any other frame silence.

embedding.onnx (3D-Speaker layout): input x [N, T, 80] fbank, output y [N, 192]: the mean
fbank vector with its own mean removed, through a fixed seeded projection, so that two
voices of different timbre get embeddings far apart and one voice stays close to itself.
"""

import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
SAMPLE_RATE = 16000
WINDOW_SIZE = 32000            # 2 s windows
RECEPTIVE_FIELD_SIZE = 400     # 25 ms
RECEPTIVE_FIELD_SHIFT = 160    # 10 ms
NUM_CLASSES = 7
SPEECH_POWER = 1e-4
FBANK_DIM = 80
EMBEDDING_DIM = 192


def constant(name, array):
    return numpy_helper.from_array(numpy.asarray(array, dtype=numpy.float32), name)


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="plenora-stand-in")
    model.ir_version = 8
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def segmentation(path):
    kernel = numpy.full((1, 1, RECEPTIVE_FIELD_SIZE), 1.0 / RECEPTIVE_FIELD_SIZE)
    nodes = [
        helper.make_node("Mul", ["x", "x"], ["power"]),
        helper.make_node("Conv", ["power", "kernel"], ["mean_power"],
                         strides=[RECEPTIVE_FIELD_SHIFT], kernel_shape=[RECEPTIVE_FIELD_SIZE]),
        helper.make_node("Add", ["mean_power", "floor"], ["floored"]),
        helper.make_node("Log", ["floored"], ["level"]),
        helper.make_node("Sub", ["level", "speech_level"], ["speech"]),      # > 0 on speech
        helper.make_node("Neg", ["speech"], ["silence"]),
        helper.make_node("Mul", ["speech", "zero"], ["zeros"]),
        helper.make_node("Add", ["zeros", "never"], ["other"]),
        helper.make_node("Concat", ["silence", "speech"] + ["other"] * (NUM_CLASSES - 2),
                         ["classes"], axis=1),
        helper.make_node("Transpose", ["classes"], ["y"], perm=[0, 2, 1]),
    ]
    graph = helper.make_graph(
        nodes, "segmentation",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 1, "T"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "frames", NUM_CLASSES])],
        [constant("kernel", kernel), constant("floor", 1e-10),
         constant("speech_level", numpy.log(SPEECH_POWER)), constant("zero", 0.0),
         constant("never", -100.0)])
    save(graph, path, {
        "model_type": "pyannote-segmentation-3.0",
        "sample_rate": SAMPLE_RATE,
        "window_size": WINDOW_SIZE,
        "receptive_field_size": RECEPTIVE_FIELD_SIZE,
        "receptive_field_shift": RECEPTIVE_FIELD_SHIFT,
        "num_speakers": 3,
        "powerset_max_classes": 2,
        "num_classes": NUM_CLASSES,
    })


def embedding(path):
    projection = numpy.random.default_rng(20556).standard_normal((FBANK_DIM, EMBEDDING_DIM))
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["profile"], axes=[1], keepdims=0),
        helper.make_node("ReduceMean", ["profile"], ["level"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["profile", "level"], ["shape"]),
        helper.make_node("MatMul", ["shape", "projection"], ["y"]),
    ]
    graph = helper.make_graph(
        nodes, "embedding",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", FBANK_DIM])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", EMBEDDING_DIM])],
        [constant("projection", projection)])
    save(graph, path, {
        "framework": "3d-speaker",
        "output_dim": EMBEDDING_DIM,
        "sample_rate": SAMPLE_RATE,
        "normalize_samples": 1,
        "language": "French",
    })


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_speaker_models.py <segmentation.onnx> <embedding.onnx>")
    segmentation(sys.argv[1])
    embedding(sys.argv[2])
