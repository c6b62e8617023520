// A reusable batch of tokens for one llama.cpp context, filled token by token and evaluated
// into the context's memory.
#pragma once

#include <llama.h>

#include <cstdint>

class LlamaBatch final {
public:
    // Room for llama_n_batch(context) tokens of one sequence.
    explicit LlamaBatch(llama_context* context);
    ~LlamaBatch();
    LlamaBatch(const LlamaBatch&) = delete;
    LlamaBatch& operator=(const LlamaBatch&) = delete;

    // False when the batch could not be allocated.
    bool isValid() const { return capacity > 0; }
    int32_t size() const { return batch.n_tokens; }

    void clear();
    // Appends the token to the sequence, at position 0 and without logits until set: its
    // index in the batch, or -1 when the batch is full.
    int32_t addToken(llama_seq_id sequence, llama_token token);
    bool setPos(int32_t index, llama_pos pos);
    bool setOutputLogits(int32_t index, bool output);

    // Evaluates every token of the batch into the context's memory: 0 on success; any other
    // value is a failure, also when the context's abort callback stopped the evaluation.
    int32_t process(llama_context* context);

private:
    llama_batch batch{};
    int32_t capacity = 0;
};
