// LlamaBatch over llama.cpp's llama_batch and llama_decode.
#include "language/llama_batch.h"

LlamaBatch::LlamaBatch(llama_context* context)
{
    const int32_t size = context ? int32_t(llama_n_batch(context)) : 0;
    if (size <= 0)
        return;
    batch = llama_batch_init(size, 0, 1);
    if (batch.token && batch.pos && batch.n_seq_id && batch.seq_id && batch.logits)
        capacity = size;
}

LlamaBatch::~LlamaBatch()
{
    llama_batch_free(batch);
}

void LlamaBatch::clear()
{
    batch.n_tokens = 0;
}

int32_t LlamaBatch::addToken(llama_seq_id sequence, llama_token token)
{
    if (batch.n_tokens >= capacity)
        return -1;
    const int32_t index = batch.n_tokens++;
    batch.token[index] = token;
    batch.pos[index] = 0;
    batch.n_seq_id[index] = 1;
    batch.seq_id[index][0] = sequence;
    batch.logits[index] = 0;
    return index;
}

bool LlamaBatch::setPos(int32_t index, llama_pos pos)
{
    if (index < 0 || index >= batch.n_tokens)
        return false;
    batch.pos[index] = pos;
    return true;
}

bool LlamaBatch::setOutputLogits(int32_t index, bool output)
{
    if (index < 0 || index >= batch.n_tokens)
        return false;
    batch.logits[index] = output ? 1 : 0;
    return true;
}

int32_t LlamaBatch::process(llama_context* context)
{
    if (!context || batch.n_tokens == 0)
        return -1;
    return llama_decode(context, batch);
}
