#!/usr/bin/python3
"""Writes the stand-in named-entity model of the tests: a token-classification ONNX network
(input_ids and attention_mask int64 [B,S] -> logits float [B,S,labels]), its Unigram
tokenizer.json and its config.json with id2label.

The network is a lookup table: each vocabulary id has one fixed row of label scores, so the
label of a token depends on the token alone. Every piece scores O except the entity pieces
below, whose whole-word pieces win the segmentation of their word. The attention mask
multiplies the scores, so a mask of zeros makes every label tie (and the first one win).

Variants, for the failure paths of the runtime wrapper:
  ner-test-token-types.onnx  inputs attention_mask, token_type_ids, input_ids (in that order);
                             any non-zero token type pushes every token to B-MISC
  ner-test-flat.onnx         logits of two dimensions [B,S]
  ner-test-short.onnx        logits [B,S-1,labels] (the last position dropped)
  ner-test-half.onnx         logits as 16-bit floats

Usage: make_ner_model.py OUTPUT_FOLDER
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LABELS = ["O", "B-PER", "I-PER", "B-LOC", "I-LOC", "B-ORG", "I-ORG", "B-MISC", "I-MISC"]
MARK = "\u2581"

# piece -> label; the prefixed form is a word at the start of the text or after a space.
ENTITY_PIECES = {
    MARK + "Jean": "B-PER", MARK + "Claire": "B-PER", MARK + "Léa": "B-PER",
    MARK + "Marie": "B-PER", MARK + "Pierre": "B-PER", MARK + "Sophie": "B-PER",
    MARK + "Dupont": "I-PER", MARK + "Martin": "I-PER", MARK + "Lefèvre": "I-PER",
    MARK + "Montval": "I-PER", MARK + "Garnier": "I-PER",
    MARK + "Madame": "B-PER", MARK + "Monsieur": "B-PER", MARK + "de": "I-PER",
    MARK + "Paris": "B-LOC", MARK + "Lyon": "B-LOC", MARK + "Bordeaux": "B-LOC",
    # only without the word-start mark: after an apostrophe, as in d'Orléans
    "Orléans": "B-LOC",
    MARK + "Renault": "B-ORG", MARK + "Michelin": "B-ORG",
    MARK + "Crédit": "B-ORG", MARK + "Agricole": "I-ORG",
    MARK + "Erasmus": "B-MISC",
}
PLAIN_WORDS = [MARK + w for w in ["mot", "le", "la", "et", "a", "vu", "à", "chez", "avec", "pour"]]
CHARACTERS = (
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    "àâäçéèêëîïôöùûüÿœæÀÂÄÇÉÈÊËÎÏÔÖÙÛÜŸŒÆ"
    ".,;:!?'’\"()[]-_+@/&%#*«»"
)
SPECIALS = ["<s>", "<pad>", "</s>", "<unk>"]  # ids 0 to 3, the layout of CamemBERT
BOS_ID, EOS_ID, UNK_ID = 0, 2, 3


def vocabulary():
    """The vocabulary as (piece, score) pairs, in id order."""
    pieces = [(p, 0.0) for p in SPECIALS]
    pieces.append((MARK, -6.0))
    pieces += [(c, -8.0) for c in CHARACTERS]
    pieces += [(w, -1.0) for w in PLAIN_WORDS]
    pieces += [(p, -1.0) for p in ENTITY_PIECES]
    return pieces


def label_table(pieces):
    """One row of label scores per vocabulary id."""
    table = np.zeros((len(pieces), len(LABELS)), dtype=np.float32)
    table[:, LABELS.index("O")] = 4.0
    for i, (piece, _) in enumerate(pieces):
        label = ENTITY_PIECES.get(piece)
        if label is not None and label != "O":
            table[i, :] = 0.0
            table[i, LABELS.index(label)] = 8.0
    return table


def int64_input(name):
    return helper.make_tensor_value_info(name, TensorProto.INT64, ["batch", "sequence"])


def build(table, variant):
    labels = table.shape[1]
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["scores"], axis=0),
        helper.make_node("Cast", ["attention_mask"], ["mask_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_float", "last_axis"], ["mask_column"]),
        helper.make_node("Mul", ["scores", "mask_column"], ["masked"]),
    ]
    initializers = [
        numpy_helper.from_array(table, "table"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
    ]
    inputs = [int64_input("input_ids"), int64_input("attention_mask")]
    out_type, out_shape, result = TensorProto.FLOAT, ["batch", "sequence", labels], "masked"

    if variant == "token-types":
        misc = np.zeros((labels,), dtype=np.float32)
        misc[LABELS.index("B-MISC")] = 100.0
        initializers.append(numpy_helper.from_array(misc, "misc_row"))
        nodes += [
            helper.make_node("Cast", ["token_type_ids"], ["types_float"], to=TensorProto.FLOAT),
            helper.make_node("Unsqueeze", ["types_float", "last_axis"], ["types_column"]),
            helper.make_node("Mul", ["types_column", "misc_row"], ["misc_scores"]),
            helper.make_node("Add", ["masked", "misc_scores"], ["typed"]),
        ]
        inputs = [int64_input("attention_mask"), int64_input("token_type_ids"), int64_input("input_ids")]
        result = "typed"
    elif variant == "flat":
        nodes.append(helper.make_node("ReduceMax", ["masked"], ["flat"], axes=[2], keepdims=0))
        out_shape, result = ["batch", "sequence"], "flat"
    elif variant == "short":
        initializers += [
            numpy_helper.from_array(np.array([0], dtype=np.int64), "slice_start"),
            numpy_helper.from_array(np.array([-1], dtype=np.int64), "slice_end"),
            numpy_helper.from_array(np.array([1], dtype=np.int64), "slice_axis"),
        ]
        nodes.append(helper.make_node("Slice", ["masked", "slice_start", "slice_end", "slice_axis"],
                                      ["short"]))
        out_shape, result = ["batch", "shorter", labels], "short"
    elif variant == "half":
        nodes.append(helper.make_node("Cast", ["masked"], ["half"], to=TensorProto.FLOAT16))
        out_type, result = TensorProto.FLOAT16, "half"

    nodes.append(helper.make_node("Identity", [result], ["logits"]))
    graph = helper.make_graph(nodes, "stand_in_ner", inputs,
                              [helper.make_tensor_value_info("logits", out_type, out_shape)],
                              initializer=initializers)
    model = helper.make_model(graph, producer_name="plenora-tests",
                              opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def tokenizer_json(pieces):
    return {
        "version": "1.0",
        "added_tokens": [
            {"id": BOS_ID, "content": "<s>", "special": True},
            {"id": 1, "content": "<pad>", "special": True},
            {"id": EOS_ID, "content": "</s>", "special": True},
            {"id": UNK_ID, "content": "<unk>", "special": True},
        ],
        "model": {"type": "Unigram", "unk_id": UNK_ID,
                  "vocab": [[piece, score] for piece, score in pieces]},
    }


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pieces = vocabulary()
    table = label_table(pieces)
    for variant, name in [(None, "ner-test.onnx"), ("token-types", "ner-test-token-types.onnx"),
                          ("flat", "ner-test-flat.onnx"), ("short", "ner-test-short.onnx"),
                          ("half", "ner-test-half.onnx")]:
        onnx.save(build(table, variant), os.path.join(folder, name))
    write_json(os.path.join(folder, "tokenizer.json"), tokenizer_json(pieces))
    write_json(os.path.join(folder, "config.json"),
               {"model_type": "camembert", "id2label": {str(i): l for i, l in enumerate(LABELS)},
                "label2id": {l: i for i, l in enumerate(LABELS)}})


if __name__ == "__main__":
    main()
